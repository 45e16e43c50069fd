#ifndef SENSORROWS_H
#define SENSORROWS_H

#include <QVector>

#include "lantrelclient.h"
#include "sensorsconfigmodel.h"

// The client relays sensor samples and infrared levels in the order of the
// controller's sensor table: value k of a batch belongs to the sensor the
// controller holds in row first + k, whatever the models' row holds (a
// file's, unsent edits). Occupied rows come first; the first empty row ends
// them.

// The occupied rows, in table order.
QVector<SensorModuleRecord> occupiedSensorRows(const SensorsConfigModel &sensors);

// Hands each value of a batch to take(lineAddress, value) with the address
// of the controller's sensor in its row; an empty row, or one not known,
// ends the batch (the rest is dropped). True when the batch reached the end
// of the occupied rows.
template <typename Take>
bool forEachSensorValue(const LantrelClient &client, ushort first, const QVector<quint16> &values, Take take)
{
    int row = first;
    for (const quint16 value : values) {
        const quint16 address = client.controllerSensorAddress(row);
        if (address == 0)
            return true;
        take(address, value);
        ++row;
    }
    return client.controllerSensorAddress(row) == 0;
}

#endif // SENSORROWS_H
