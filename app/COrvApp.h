#pragma once
#include <QApplication>
#include <memory>

// The application object: owns the QApplication and runs the main dialog
// modally. InitInstance returns FALSE, so the process ends with the dialog.
class COrvApp {
public:
    COrvApp(int& argc, char** argv);
    ~COrvApp();
    bool InitInstance();
    QApplication& App() { return *m_app; }

private:
    std::unique_ptr<QApplication> m_app;
};
