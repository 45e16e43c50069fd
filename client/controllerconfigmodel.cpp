/*
 * Keeps the controller's identity and its device, network and line settings as plain fields, and
 * tells each change by dataChanged() with a single code from ChangeCode. setConfig() replaces all
 * settings at once and marks them read, forgetSettings() clears that mark, and setData() edits one
 * parameter at a time while the model is editable. Listeners tell identity changes (256) apart
 * from settings changes (0 to 2) by the code alone.
 */
#include "controllerconfigmodel.h"

#include "ipv4text.h"

ControllerConfigModel::ControllerConfigModel(QObject *parent)
    : QObject(parent)
{
}

void ControllerConfigModel::setControllerInfo(const ControllerInfo &newInfo)
{
    info = newInfo;
    emit dataChanged({IdentityReplaced});
}

void ControllerConfigModel::setConfig(const QString &newBlockId,
                                      const LantrelProtocol::Konfig_Device_t &device,
                                      const LantrelProtocol::ETH_konf_t &network,
                                      const LantrelProtocol::Konfig_Line_t &line,
                                      const QByteArray &newHeldBlockId)
{
    blockId = newBlockId;
    heldBlockId = newHeldBlockId;
    deviceConfig = device;
    networkConfig = network;
    lineConfig = line;
    m_settingsRead = true;
    emit dataChanged({SettingsReplaced});
}

void ControllerConfigModel::forgetSettings()
{
    // A second call, or a call before any setConfig(), emits nothing, so the forgetting is told
    // once.
    if (!m_settingsRead)
        return;
    m_settingsRead = false;
    emit dataChanged({SettingsForgotten});
}

void ControllerConfigModel::setNetworkConfig(const LantrelProtocol::ETH_konf_t &network)
{
    // Unlike setConfig(), this leaves settingsRead() as it was.
    networkConfig = network;
    emit dataChanged({SettingsReplaced});
}

void ControllerConfigModel::setLineConfig(const LantrelProtocol::Konfig_Line_t &line)
{
    lineConfig = line;
    emit dataChanged({SettingsReplaced});
}

void ControllerConfigModel::setRelayModuleCount(quint8 count)
{
    // No dataChanged() is emitted for this count.
    lineConfig.RelayCount = count;
}

void ControllerConfigModel::setData(int id, const QVariant &value, int role)
{
    // Other roles, and every edit while a task holds the model non-editable, are dropped without a
    // signal.
    if (role != Qt::EditRole || !m_editable)
        return;

    auto &d = deviceConfig;
    switch (id) {
    case BlockIdParam:
        blockId = value.toString();
        // The controller gets the edited text from now on, so the held bytes it no longer matches
        // are let go.
        heldBlockId.clear();
        break;
    case LineAddrParam:
        // Values are cast, not checked: 300 given for an 8-bit field is stored as 44.
        d.LineAddr = static_cast<quint16>(value.toUInt());
        break;
    case TSignParam:
        d.TSign = static_cast<quint8>(value.toUInt());
        break;
    case MRefParam:
        d.MRef = static_cast<quint16>(value.toUInt());
        break;
    case TWorkParam:
        d.TWork = static_cast<quint8>(value.toUInt());
        break;
    case NExcParam:
        d.NExc = static_cast<quint8>(value.toUInt());
        break;
    case RatioParam:
        d.Ratio = static_cast<quint8>(value.toUInt());
        break;
    case DistParam:
        d.Dist = static_cast<quint8>(value.toUInt());
        break;
    case RangeParam:
        d.Range = static_cast<quint8>(value.toUInt());
        break;
    case LpfParam:
        d.LPF = static_cast<quint8>(value.toUInt());
        break;
    case HpfParam:
        d.HPF = static_cast<quint8>(value.toUInt());
        break;
    case DafParam:
        d.DAF = static_cast<quint8>(value.toUInt());
        break;
    case RuleJpParam:
        d.RuleJP = static_cast<quint8>(value.toUInt());
        break;
    // Loop 1 takes bits 4 and 5, and loop 2's bits 6 and 7 are kept; the low four bits come out
    // zero. With CfgLoop 0xE7 and value 5: 5 & 3 = 1, shifted to 0x10, giving 0xC0 | 0x10 = 0xD0.
    case Loop1ModeParam:
        // A mode is two bits; a larger value must not spill into loop 2.
        d.CfgLoop = static_cast<quint8>((d.CfgLoop & 0xC0) | ((value.toUInt() & 0x03) << 4));
        break;
    case Loop2ModeParam:
        // Loop 2 takes bits 6 and 7 and keeps loop 1's bits 4 and 5: value 2 gives 0x80 there.
        d.CfgLoop = static_cast<quint8>((d.CfgLoop & 0x30) | ((value.toUInt() & 0x03) << 6));
        break;
    case IpAddrParam:
        networkConfig.IPAddr = ipv4FromText(value.toString());
        break;
    case NetMaskParam:
        networkConfig.NetMask = ipv4FromText(value.toString());
        break;
    case GatewayParam:
        networkConfig.Gateway = ipv4FromText(value.toString());
        break;
    case LineModeParam:
        lineConfig.LineMode = static_cast<quint8>(value.toUInt());
        break;
    default:
        // Unknown ids change nothing and emit nothing.
        return;
    }
    // Every accepted edit is told with the same code, whatever field it touched.
    emit dataChanged({ParameterEdited});
}
