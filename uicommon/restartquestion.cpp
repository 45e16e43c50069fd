/*
 * Builds the rich-text warnings shown before the controller is restarted while its configuration
 * changes are not saved to its non-volatile memory.
 */
#include "restartquestion.h"

QString restartUnsavedConfigQuestion()
{
    return QStringLiteral("<p><b>Внимание!</b> Изменения конфигурации ЦУ-Л не сохранены в его "
                          "энергонезависимой памяти: не выполнена команда «Сохранить конфигурацию».</p>"
                          "<p>После перезапуска ЦУ-Л загрузит из энергонезависимой памяти прежнюю конфигурацию, "
                          "и все несохраненные изменения будут отменены. Адреса модулей в ней могут не совпасть "
                          "с адресами модулей на линии (конфликт адресов).</p>"
                          "<p>Продолжить процедуру перезапуска ЦУ-Л?</p>");
}

QString restartUnsavedConfigQuestion(const QString &lead)
{
    // An empty lead gives the full standalone warning, so callers can pass an optional lead
    // through unchanged.
    if (lead.isEmpty())
        return restartUnsavedConfigQuestion();
    // Otherwise the caller's lead goes under the bold heading, then the shared
    // unsaved-configuration paragraph and a short closing question.
    return QStringLiteral("<p><b>Внимание!</b> %1</p>%2<p>Продолжить?</p>").arg(lead, unflashedConfigParagraph());
}

QString unflashedConfigParagraph()
{
    return QStringLiteral("<p>Изменения конфигурации ЦУ-Л не сохранены в его энергонезависимой памяти: "
                          "не выполнена команда «Сохранить конфигурацию». При перезапуске ЦУ-Л они будут "
                          "потеряны.</p>");
}
