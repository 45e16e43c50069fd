/*
 * Lists a sensor model's occupied rows by walking them from row 0 and stopping at the first record
 * whose line address is 0; rows past the table come back as default-built records.
 */
#include "sensorrows.h"

namespace {
// The sensor of `row`; an empty record beyond the table.
SensorModuleRecord sensorAtRow(const SensorsConfigModel &sensors, int row)
{
    if (row < 0 || row >= sensors.rowCount())
        return SensorModuleRecord();
    return sensors.moduleAt(ushort(row));
}
} // namespace

QVector<SensorModuleRecord> occupiedSensorRows(const SensorsConfigModel &sensors)
{
    QVector<SensorModuleRecord> rows;
    for (int row = 0;; ++row) {
        SensorModuleRecord rec = sensorAtRow(sensors, row);
        if (rec.lineAddress == 0)
            return rows;
        rows.append(std::move(rec));
    }
}
