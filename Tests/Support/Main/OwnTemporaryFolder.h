#pragma once

#include "Support/TestEnvironment.h"

#include <QByteArray>
#include <QByteArrayList>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace corvane::test {

// A test program's temporary folder, named in TMPDIR for it, its tests' folders and the programs they
// start. Whatever is in it when the program ends was left behind: files a test did not remove, or
// something written into a test's folder after that test removed it (a cache whose place a process
// keeps from the first test). Such a program fails, naming what it found; the folder goes all the same,
// so no run fills the machine's temporary folder. A test program that a test starts as its child shares
// its parent's folder: what the child leaves, the test that started it left.
class OwnTemporaryFolder {
public:
    static constexpr const char* marker = "CORVANE_TEST_PROGRAM_TMPDIR";

    explicit OwnTemporaryFolder(const char* programPath) {
        if (const char* parent = std::getenv(marker); parent && *parent)
            return;
        const char* base = std::getenv("TMPDIR");
        QByteArray name(programPath ? programPath : "tests");
        name = name.mid(name.lastIndexOf('/') + 1);
        QByteArray pattern = QByteArray(base && *base ? base : "/tmp") + '/' + name + ".run-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("Cannot make the test program's temporary folder");
            std::exit(2);
        }
        m_root = pattern;
        m_path = m_root + "/tmp";
        ::mkdir(m_path.constData(), 0700);
        ::setenv("TMPDIR", m_path.constData(), 1);
        ::setenv(marker, m_path.constData(), 1);
        // Without a runtime folder Qt makes one in the temporary folder, and keeps it: it is the program's,
        // not a test's, so it lies beside the folder that is checked.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); !runtime || !*runtime) {
            const QByteArray own = m_root + "/runtime";
            ::mkdir(own.constData(), 0700);
            ::setenv("XDG_RUNTIME_DIR", own.constData(), 1);
        }
    }
    ~OwnTemporaryFolder() {
        if (!m_root.isEmpty())
            removeFolderTree(m_root);
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

    // The exit status once the tests ran: theirs, or a failure when they left something behind.
    int statusAfter(int testsStatus) const {
        if (m_root.isEmpty())
            return testsStatus;
        QByteArrayList left;
        listInto(m_path, QByteArray(), left);
        if (left.isEmpty())
            return testsStatus;
        std::fprintf(stderr, "The tests left %lld entries in their temporary folder %s:\n",
                     static_cast<long long>(left.size()), m_path.constData());
        for (qsizetype i = 0; i < left.size() && i < 20; ++i)
            std::fprintf(stderr, "  %s\n", left[i].constData());
        return testsStatus ? testsStatus : 1;
    }

private:
    static void listInto(const QByteArray& folder, const QByteArray& prefix, QByteArrayList& names) {
        for (const QByteArray& name : folderEntries(folder)) {
            names.append(prefix + name);
            if (isFolder(folder + '/' + name))
                listInto(folder + '/' + name, prefix + name + '/', names);
        }
    }

    QByteArray m_root;
    QByteArray m_path; // TMPDIR, inside m_root
};

} // namespace corvane::test
