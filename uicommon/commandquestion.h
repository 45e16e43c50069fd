#ifndef COMMANDQUESTION_H
#define COMMANDQUESTION_H

#include <functional>

class LantrelClient;
class QObject;

// A client command whose question a window asks: `command` calls the
// command slot, and the task it asks for asks `question` once it is let in
// (LantrelClient::askFirst), so that other tasks wait while the question is
// open. The task may wait for another first: when `window` is gone by then,
// the answer is "Нет".
void askInCommandTask(LantrelClient *client, QObject *window, const std::function<bool()> &question,
                      const std::function<void()> &command);

#endif // COMMANDQUESTION_H
