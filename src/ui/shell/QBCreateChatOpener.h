#pragma once

#include <functional>

#include "ui/shell/QBCreateChatRequest.h"

class QDialog;
class QWidget;

// Opens the create-chat window for any page: the search bar's new-chat button, the person card,
// the department page, the forward picker and the group sidebar. The contacts pages install
// the window's maker (the window embeds their list), so pages below them open it from here.
class QBCreateChatOpener {
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 500;

    using WindowFactory = std::function<QDialog*(const QBCreateChatRequest& request)>;

    QBCreateChatOpener() = delete;

    static void setWindowFactory(WindowFactory factory);
    static bool canOpen();
    // Makes the window for the request, sizes it 600 x 500 and opens it application-modal over
    // the window of over (QBModalWindow); it deletes itself when it finishes. Null when no
    // maker is installed.
    static QDialog* open(const QBCreateChatRequest& request, QWidget* over);
};
