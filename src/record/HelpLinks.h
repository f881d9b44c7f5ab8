#pragma once

namespace ui {
class Platform;
}

namespace record {

// 去主页: opens the home page; when no browser takes it, shows the address to copy.
void openHomePage(ui::Platform& platform);
// 提建议: opens a mail to the suggestion address with the subject "好建议！"; when no mail
// program takes it, shows the address and subject to copy.
void openSuggestionMail(ui::Platform& platform);

}  // namespace record
