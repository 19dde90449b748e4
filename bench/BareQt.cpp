// The bare Qt reference for scripts/bench-e2e: a window of the main form's size with a word-wrapping
// plain text edit that reads the file named on the command line in one read, decodes it as UTF-8 and
// shows it. Nothing else.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(345, 208);
    window.setWindowTitle(QStringLiteral("bare Qt"));
    auto* edit = new QPlainTextEdit(&window);
    edit->setGeometry(16, 16, 185, 129);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (file.open(QIODevice::ReadOnly))
            edit->setPlainText(QString::fromUtf8(file.readAll()));
    }
    window.show();
    return QApplication::exec();
}
