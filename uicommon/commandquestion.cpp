/*
 * Wraps a window's question so the client's task asks it only while that window still exists.
 */
#include "commandquestion.h"

#include <QPointer>

#include "lantrelclient.h"

void askInCommandTask(LantrelClient *client, QObject *window, const std::function<bool()> &question,
                      const std::function<void()> &command)
{
    QPointer<QObject> asker(window);
    // The QPointer is null once the window is destroyed, so the question is skipped and the answer
    // is false.
    client->askFirst([asker, question]() { return asker && question(); }, command);
}
