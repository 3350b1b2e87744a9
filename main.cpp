#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel placeholder(QStringLiteral("Postrake"));
    placeholder.resize(980, 680);
    placeholder.show();
    return application.exec();
}
