#pragma once

#include <QString>

// Shows the one alert of the login chain (a refused login permission). The user interface
// supplies it, so the chain itself stays windowless. Called on the main thread.
class QBLoginAlertPresenter {
public:
    virtual ~QBLoginAlertPresenter() = default;
    // An informational alert with this message and one "OK" button; nothing waits for it.
    virtual void showInformationalAlert(const QString& text) = 0;
};
