/*
 * Opens the home page or a suggestion mail through the platform and, when openUrl reports failure,
 * shows the address in a message box instead.
 */
#include "record/HelpLinks.h"

#include "app/Settings.h"
#include "ui/Platform.h"

#include <QUrl>
#include <QUrlQuery>

namespace record {

void openHomePage(ui::Platform& platform) {
    const QString address = app::homeUrl();
    if (platform.openUrl(QUrl(address)))
        return;
    platform.messageBox(QStringLiteral("无法打开网页浏览器，请手动访问本系统主页：\r\n") + address,
                        ui::MbIconInformation, QStringLiteral("提示！"));
}

void openSuggestionMail(ui::Platform& platform) {
    const QString address = app::suggestMail();
    const QString subject = QStringLiteral("好建议！");
    QUrl mail(QStringLiteral("mailto:") + address);
    // The query encodes the Chinese subject for the URL; the message box shows the same subject as
    // plain text.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    mail.setQuery(query);
    if (platform.openUrl(mail))
        return;
    platform.messageBox(QStringLiteral("无法打开邮件程序，请把您的建议发送到：\r\n") + address +
                            QStringLiteral("\r\n邮件主题：") + subject,
                        ui::MbIconInformation, QStringLiteral("提示！"));
}

}  // namespace record
