// A Qt text field for the typing desktop tests: a QLineEdit ("line") or a QTextEdit ("text"),
// whose event loop blocks for `block-ms` once the field holds `block-at` characters (UTF-16 units,
// 0: never). Escape prints the field's text and ends it.
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTextStream>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <functional>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool line = argc < 2 || std::strcmp(argv[1], "line") == 0;
    const int blockAt = argc > 2 ? std::atoi(argv[2]) : 0;
    const int blockMs = argc > 3 ? std::atoi(argv[3]) : 0;
    QLineEdit lineEdit;
    QTextEdit textEdit;
    QWidget& window = line ? static_cast<QWidget&>(lineEdit) : static_cast<QWidget&>(textEdit);
    window.setWindowTitle("Probe");
    const std::function<QString()> text = [&] { return line ? lineEdit.text() : textEdit.toPlainText(); };
    bool blocked = false;
    const auto maybeBlock = [&] {
        if (blocked || blockAt <= 0 || text().size() < blockAt) return;
        blocked = true;
        QThread::msleep(static_cast<unsigned long>(blockMs));
    };
    QObject::connect(&lineEdit, &QLineEdit::textChanged, maybeBlock);
    QObject::connect(&textEdit, &QTextEdit::textChanged, maybeBlock);
    QShortcut done(QKeySequence(Qt::Key_Escape), &window);
    QObject::connect(&done, &QShortcut::activated, [&] {
        QTextStream(stdout) << text() << "\n";
        app.quit();
    });
    window.show();
    window.activateWindow();
    return app.exec();
}
