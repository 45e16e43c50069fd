// Pages of a multi-page read taken while answers come late on a serial
// line. Modbus RTU has no transaction id, and a Read File Record reply
// names no file or record: after an answer that came past Qt's time-out,
// the answer to the other copy may come later still, and Qt takes it for
// whatever request of that function is on the wire then; for a page of the
// same length it reads as good data. So from such an answer on, the pages
// of the read are held; once the read is through and the line has been
// quiet for a time-out, they are read again, and a page is told only when
// a read agrees with an earlier one and no answer of its round came late
// before it. The pages are told in the order they were asked for. An answer
// owed may come long after the request it answers, so whatever the driver
// was doing when it came late (StrayAnswers), the reads that follow hold
// their pages until a round of reads again has agreed.
#include "lantreldriver.h"

#include <QModbusClient>

namespace {

// Reads of a page after its first: it fails when none agrees with one before.
const int maxCheckRounds = 3;

} // namespace

bool LantrelDriver::isPageReadKind(int kind)
{
    switch (kind) {
    case REQ_SENSORS_CONFIG:
    case REQ_IO_MODULES_CONFIG:
    case REQ_SCP_MODULES_CONFIG:
    case REQ_RELAY_MODULES_CONFIG:
    case REQ_PROCESSING_CONFIG:
    case REQ_INTERACTIONS_CONFIG:
    case REQ_MODULES_FW_VERSION:
    case REQ_MODULES_SUPPLY_VOLTAGE:
        return true;
    default:
        return false;
    }
}

QString LantrelDriver::lateAnswersText()
{
    return QStringLiteral("ответы ЦУ-Л приходят с опозданием, повторные чтения не совпали");
}

void LantrelDriver::noteLateOnLine()
{
    strayAnswers.seen();
}

LantrelDriver::HeldPage &LantrelDriver::holdPage(DriverRequest *head)
{
    HeldPage page;
    page.kind = head->kind;
    page.tag = head->tag;
    page.payload = head->payload;
    heldPages << page;
    head->check = heldPages.size() - 1;
    return heldPages.last();
}

bool LantrelDriver::takePageAnswer(DriverRequest *head, const QByteArray &data)
{
    if (head->check == -1) {
        if (!strayAnswers.doubtful() || !isPageReadKind(head->kind))
            return false;
        holdPage(head).answers << data;
        return true;
    }
    if (head->check >= 0 && head->check < heldPages.size()) {
        HeldPage &page = heldPages[head->check];
        // After an answer came late in this round, an answer may be another
        // request's: it agrees with nothing before the next round.
        if (!strayAnswers.lateInRound() && page.answers.contains(data)) {
            page.settled = true;
            page.agreed = data;
        } else {
            page.answers << data;
        }
    }
    return true;
}

void LantrelDriver::holdPageFailure(DriverRequest *head, const QString &reason, bool busy)
{
    // A page that fails after held ones is told after them.
    if (head->check == -1)
        holdPage(head);
    if (head->check >= 0 && head->check < heldPages.size()) {
        HeldPage &page = heldPages[head->check];
        if (!page.settled) {
            page.settled = true;
            page.failure = reason;
            page.busy = busy;
        }
    }
}

bool LantrelDriver::serveHeldPages(qint64 now)
{
    const DriverRequest *head = queue.isEmpty() ? nullptr : queue.first();
    // The read goes on, or its checks do.
    if (head && (head->check != -1 || (strayAnswers.doubtful() && isPageReadKind(head->kind))))
        return false;
    if (heldPages.isEmpty())
        return false;
    QList<int> open;
    bool agreed = false;
    for (int i = 0; i < heldPages.size(); ++i) {
        const HeldPage &page = heldPages.at(i);
        if (!page.settled)
            open << i;
        else if (page.failure.isEmpty())
            agreed = true;
    }
    if (!open.isEmpty() && checkRound < maxCheckRounds && modbusDevice) {
        ++checkRound;
        if (checkRound == 1)
            emit writeToLog(QStringLiteral("Ответ ЦУ-Л пришёл с опозданием: прочитанное после него читается повторно"));
        strayAnswers.roundStarted();
        int at = 0;
        for (int i : open) {
            const HeldPage &page = heldPages.at(i);
            auto *item = new DriverRequest;
            item->kind = page.kind;
            item->functionCode = 20;
            item->payload = page.payload;
            item->tag = page.tag;
            item->check = i;
            queue.insert(at++, item);
        }
        // The last request may have taken an earlier one's answer: its own
        // has its time first, or the first check would take it.
        const qint64 drained = sentAtMs + modbusDevice->timeout();
        if (now < drained) {
            lineQuietUntil = qMax(lineQuietUntil, drained);
            return true;
        }
        return false;
    }
    if (!open.isEmpty())
        emit writeToLog(QStringLiteral("Ответы ЦУ-Л приходят с опозданием: %1 из прочитанного при повторных "
                                       "чтениях не совпали, они не приняты")
                            .arg(open.size()));
    else if (agreed && checkRound > 0)
        strayAnswers.roundAgreed();
    releaseHeldPages(lateAnswersText(), false);
    return false;
}

void LantrelDriver::releaseHeldPages(const QString &reason, bool busy, bool tell)
{
    for (int i = 0; i < queue.size();) {
        DriverRequest *item = queue.at(i);
        if (item->check == -1) {
            ++i;
            continue;
        }
        // One on the wire ends with its answer, which then tells nothing.
        if (i == 0 && replyInFlight && item->reply == replyInFlight) {
            item->check = -2;
            ++i;
            continue;
        }
        if (i == 0) {
            requestBusy.reset();
            headStopped = false;
        }
        queue.removeAt(i);
        delete item;
    }
    const QList<HeldPage> pages = heldPages;
    heldPages.clear();
    checkRound = 0;
    if (!tell)
        return;
    for (const HeldPage &page : pages) {
        if (page.settled && page.failure.isEmpty()) {
            emitPage(page.kind, page.tag, page.payload, page.agreed);
            announceEnd(page.kind, page.tag, -1, false);
            continue;
        }
        const bool own = !page.failure.isEmpty();
        if (isTransferKind(page.kind))
            emit requestFailed(own ? page.failure : reason, own ? page.busy : busy, page.kind);
        announceEnd(page.kind, page.tag, -1, true);
    }
}
