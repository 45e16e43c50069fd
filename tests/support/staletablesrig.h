#ifndef STALETABLESRIG_H
#define STALETABLESRIG_H

// The controller's configuration changed behind the program's tables, which
// hold an unsent edit: the ways it happens, for the tests of what the
// program then writes or measures against the controller.

#include <QHash>
#include <QSignalSpy>

#include <functional>

#include "clienttestsupport.h"
#include "controllerconfigmodel.h"
#include "controllerstates.h"

namespace StaleTables {

using namespace ClientTest;
using namespace ControllerStates;

// How the controller's configuration changes behind the program's tables.
enum class Behind {
    Reconnect,   // another tool changed it while the link was down
    Restart,     // it restarted from a flash another tool wrote
    Restore,     // it restored that flash
    Meanwhile,   // another tool changed it while connected, as the status tells (or nothing does)
    MeanwhileAndBack   // and then removed an older sensor: the counts are as read again
};

// The controller's configuration changes behind the program's tables, which
// hold an unsent edit: `change` is another tool's (a restart and a restore
// take it from the flash). The read that follows is asked about, and "Нет"
// keeps the edit; true once that is over.
inline bool changeBehind(Connected &c, Behind behind, const std::function<void()> &change)
{
    const auto changeFlash = [&]() {
        const QHash<int, QByteArray> memory = configurationBytes(c.fake);
        change();
        c.fake.saveToFlash();
        for (auto it = memory.cbegin(); it != memory.cend(); ++it)
            c.fake.setFileBytes(it.key(), it.value());
    };
    QSignalSpy asked(&c.client, &LantrelClient::controllerConfigurationChanged);
    switch (behind) {
    case Behind::Reconnect:
        c.client.shutdownDriver();
        change();
        if (!connectClient(c.client))
            return false;
        // The read on connecting, as the main window asks for it.
        c.client.rereadConfiguration();
        break;
    case Behind::Restart:
        changeFlash();
        c.client.rebootController();
        break;
    case Behind::Restore:
        changeFlash();
        c.client.restoreConfigFromFlash();
        break;
    case Behind::Meanwhile:
    case Behind::MeanwhileAndBack:
        change();
        // Without monitoring nothing tells the program.
        if (!appSettings->value(QStringLiteral("Driver/EnableMonitoring")).toBool())
            return true;
        break;
    }
    if (!(asked.count() == 1 || asked.wait(LongWaitMs)) || !waitFor([&]() { return !c.client.taskRunning(); }))
        return false;
    if (behind == Behind::MeanwhileAndBack) {
        // The sensor at line address 6 goes; two status blocks tell the old counts.
        c.fake.vacateModuleRow(10, 5);
        const int from = c.fake.logPosition();
        return waitFor([&]() { return statusBlocksFrom(c.fake, from) >= 2; });
    }
    return true;
}

// Connected, read, and the controller settings edited and not sent.
inline bool readAndEdited(Connected &c, const Outcome &outcome)
{
    if (!readInState(c, State([](FakeController &) {}), outcome))
        return false;
    const quint8 nExc = c.client.controllerConfigModel()->deviceConfig.NExc;
    c.client.controllerConfigModel()->setData(ControllerConfigModel::NExcParam, nExc == 5 ? 6 : 5, Qt::EditRole);
    return c.client.hasUnsentEdits();
}

} // namespace StaleTables

Q_DECLARE_METATYPE(StaleTables::Behind)

#endif // STALETABLESRIG_H
