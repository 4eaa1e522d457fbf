#pragma once

#include <QApplication>
#include <QFrame>
#include <QString>
#include <QWidget>

// The window's control of the given object name; a missing one ends the test
// at once, since every later step would only fail less clearly.
template <typename T>
T* Find(const QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        qFatal("no control named %s", name);
    }
    return widget;
}

// The object names of the window's panels that are not hidden, run together
// (exactly one is expected).
inline QString VisiblePanel(const QWidget& window)
{
    QString visible;
    for (const char* name : {"PNL_DeviceSelect", "PNL_PortSelect", "PNL_Program"}) {
        if (!Find<QFrame>(window, name)->isHidden()) {
            visible += QString::fromLatin1(name);
        }
    }
    return visible;
}

// The object name of the control with the keyboard, or "(none)".
inline QString FocusName()
{
    const QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? QStringLiteral("(none)") : focus->objectName();
}
