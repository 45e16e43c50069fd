#ifndef FAKERTUSERVER_H
#define FAKERTUSERVER_H

// Modbus RTU front end of FakeController: RTU frames with CRC-16 on a serial
// port (115200 baud, 8 data bits, no parity, 2 stop bits), typically one end
// of a PtyPair. Frames are cut by the length their function code implies; a
// frame with a bad CRC is ignored, as on a real line. While the controller
// restarts it stays silent. A reply the controller gives late
// (FakeInjection::LateReply) goes out just before the answer to the next
// request that is not a repeat of the one it answers, or its lateness after
// the request with the answers to what came meanwhile behind it; either
// way the answers after it follow once it has had its time on the line.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include "fakecontroller.h"

class QSerialPort;
class QTimer;

class FakeRtuServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeRtuServer(FakeController *controller, QObject *parent = nullptr);
    ~FakeRtuServer() override;

    bool open(const QString &portName);
    void close();
    bool isOpen() const;
    int crcErrors() const { return m_crcErrors; }
    // The controller's logPosition() when each late answer went out: the
    // requests at lower places came before it.
    QList<int> lateAnswerPlaces() const { return m_lateAnswerPlaces; }

private:
    void onReadyRead();
    void parse();
    int frameLength() const;   // 0 = not known yet, -1 = unknown function
    void sendLate(const QByteArray &reply);
    void endBusy();
    // How long the frame takes on a 115200 baud line.
    static int lineTimeMs(const QByteArray &frame);

    QPointer<FakeController> m_controller;
    QSerialPort *m_port;
    QTimer *m_gapTimer;
    QByteArray m_buffer;
    int m_crcErrors = 0;
    QByteArray m_lateRequest;   // the request whose answer is held back
    QByteArray m_lateReply;
    // Busy with a late answer, or sending one: the answers after it go out
    // when the timer ends, in turn.
    QTimer *m_busyTimer;
    QList<QByteArray> m_busyReplies;
    int m_busyLate = -1;    // which of them is a timed late answer
    QList<int> m_lateAnswerPlaces;
};

// The whole serial line in one: a socat pair with the fake on one end; the
// program opens clientPortName().
class PtyPair;
class FakeRtuLine : public QObject
{
    Q_OBJECT
public:
    explicit FakeRtuLine(FakeController *controller, QObject *parent = nullptr);
    ~FakeRtuLine() override;

    bool start();
    QString clientPortName() const;
    QString errorText() const { return m_error; }
    FakeRtuServer *server() const { return m_server; }

private:
    PtyPair *m_pty;
    FakeRtuServer *m_server;
    QString m_error;
};

#endif // FAKERTUSERVER_H
