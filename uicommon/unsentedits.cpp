/*
 * Asks before an action discards configuration edits that were neither sent to the controller nor
 * saved to a file, or a configuration loaded from a file and not yet sent. Each question is a
 * Yes/No warning with No as the default, shown through UiSeams::messageBox so that a test handler
 * can answer it. confirmDropUnsentEdits skips the question when the client reports nothing unsent.
 */
#include "unsentedits.h"

#include "appcontext.h"
#include "lantrelclient.h"
#include "uiseams.h"

namespace {

// A warning with "Нет" as the default; true for "Да".
bool askWarning(QWidget *parent, const QString &title, const QString &text)
{
    // Any answer other than Yes counts as refusal, including NoButton from a box that was voided
    // or lost with its parent.
    return UiSeams::messageBox(parent, QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No)
           == QMessageBox::Yes;
}

} // namespace

QString unsentEditsQuestion(const QString &consequence, const QString &question)
{
    // The two arguments fill the second and the last paragraphs, in that order.
    return QStringLiteral("<p><b>Внимание!</b> Изменения конфигурации не переданы в ЦУ-Л и не сохранены в файл.</p>"
                          "<p>%1</p>"
                          "<p>Чтобы не потерять их, ответьте «Нет» и сохраните конфигурацию в файл "
                          "(«Сохранить конфигурацию в файл»).</p>"
                          "<p>%2</p>")
        .arg(consequence, question);
}

bool confirmDropUnsentEdits(QWidget *parent, const QString &title, const QString &consequence,
                            const QString &question)
{
    LantrelClient *client = appClient();
    // There is nothing to lose when no client is set (or it was destroyed, since appClient reads a
    // QPointer) or when it has no unsent edits, so the action goes ahead without asking.
    if (!client || !client->hasUnsentEdits())
        return true;
    return askDropUnsentEdits(parent, title, consequence, question);
}

bool askDropUnsentEdits(QWidget *parent, const QString &title, const QString &consequence, const QString &question)
{
    return askWarning(parent, title, unsentEditsQuestion(consequence, question));
}

bool askDropUnsentFile(QWidget *parent, const QString &title, const QString &consequence, const QString &question)
{
    // Same shape as unsentEditsQuestion, but the advice is to send the configuration rather than
    // save it.
    return askWarning(parent, title,
                      QStringLiteral("<p><b>Внимание!</b> Конфигурация, загруженная из файла, не передана в ЦУ-Л.</p>"
                                     "<p>%1</p>"
                                     "<p>Чтобы передать её в ЦУ-Л, ответьте «Нет» и выполните команду «Передать "
                                     "конфигурацию в ЦУ-Л».</p><p>%2</p>")
                          .arg(consequence, question));
}
