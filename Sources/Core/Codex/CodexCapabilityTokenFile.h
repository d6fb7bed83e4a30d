#pragma once

#include <QByteArray>
#include <QString>
#include <expected>

namespace corvane {

// The capability token a new app-server reads as it starts, in a file only the user can read. The file
// is locked (flock) for as long as this object lives, and the system lets the lock go when the program
// ends however it ends: so each new file's creation first removes every token file whose lock it can
// take, the leftovers of bridges that were killed, and leaves those of servers still running, in this
// program or another.
class CodexCapabilityTokenFile {
public:
    // A fresh token in a new file of the private temporary folder; why not, when the folder is not private
    // or the file cannot be had.
    static std::expected<CodexCapabilityTokenFile, QString> create();

    CodexCapabilityTokenFile(CodexCapabilityTokenFile&& other) noexcept;
    CodexCapabilityTokenFile& operator=(CodexCapabilityTokenFile&& other) noexcept;
    CodexCapabilityTokenFile(const CodexCapabilityTokenFile&) = delete;
    CodexCapabilityTokenFile& operator=(const CodexCapabilityTokenFile&) = delete;
    // Removes the file, then lets its lock go.
    ~CodexCapabilityTokenFile();

    const QString& path() const { return m_path; }
    const QByteArray& token() const { return m_token; }

private:
    CodexCapabilityTokenFile(QString path, QByteArray token, int fd);
    void remove();

    QString m_path;
    QByteArray m_token;
    int m_fd = -1;
};

} // namespace corvane
