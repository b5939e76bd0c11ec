#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace tellwick {

// Raises a window and asks the window manager to give it the keyboard (which it may refuse).
void bringToFront(QWidget& window);
// Places the window in the middle of the screen under the mouse pointer.
void centreOnScreen(QWidget& window);

// One of the application's windows: a plain top-level QWidget (not a QDialog, which would take
// Return and Escape for itself) with a title and a close button, hidden rather than deleted when
// closed.
class WindowSlot {
  public:
    enum class Reuse {
        // Built on first use and shown again, closed or not, with everything typed into it.
        forTheWholeRun,
        // Brought to the front while visible; once closed, the next show builds a new one.
        whileVisible,
    };
    using Builder = std::function<std::unique_ptr<QWidget>()>;

    WindowSlot(QString title, Reuse reuse);
    ~WindowSlot();
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;

    // Shows the window, built with `content` when there is none to reuse; returns it.
    QWidget& show(const Builder& content);
    void close();
    // The current window, if one was built.
    QWidget* window() const { return window_.get(); }

  private:
    QString title_;
    Reuse reuse_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace tellwick
