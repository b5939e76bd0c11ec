// A Qt line edit for the desktop tests, a text field of the other toolkit: started with its text
// and its caret (in UTF-16 units, as Qt counts), it prints the text when Return submits it.
#include <QApplication>
#include <QLineEdit>
#include <QTextStream>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle("Probe");
    if (argc > 1) edit.setText(QString::fromUtf8(argv[1]));
    if (argc > 2) edit.setCursorPosition(std::atoi(argv[2]));
    QObject::connect(&edit, &QLineEdit::returnPressed, [&] {
        QTextStream(stdout) << edit.text() << "\n";
        app.quit();
    });
    edit.show();
    edit.activateWindow();
    return app.exec();
}
