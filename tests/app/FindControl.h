#pragma once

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
