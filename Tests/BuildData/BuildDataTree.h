/*
 * Lays out a small directory tree on disk for a test and hands back paths that can be compared
 * with the cleaner's results as plain strings. The writing methods create missing parent folders,
 * so no folder call has to come first. Property lists are serialised in memory by libplist and
 * then go through the same writer as ordinary files. Nothing here deletes the tree.
 */
#pragma once

#include "BuildData/BuildDataPath.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <unistd.h>

namespace corvane::test {

enum class PlistForm { xml, binary };

// Folders, files, links and property lists below one root, for scan and removal fixtures. Paths come back
// normalised, as the cleaner reports them.
class BuildDataTree {
public:
    explicit BuildDataTree(QString root) : m_root(std::move(root)) { QDir().mkpath(m_root); }

    QString root() const { return normalizedBuildDataPath(m_root); }
    QString path(const QString& relative) const { return normalizedBuildDataPath(m_root + '/' + relative); }

    QString folder(const QString& relative) const {
        EXPECT_TRUE(QDir().mkpath(m_root + '/' + relative)) << relative.toStdString();
        return path(relative);
    }

    QString file(const QString& relative, const QByteArray& bytes = "build output") const {
        const QString full = m_root + '/' + relative;
        QDir().mkpath(full.left(full.lastIndexOf('/')));
        QFile out(full);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << relative.toStdString();
        out.write(bytes);
        return path(relative);
    }

    // A symbolic link at `relative` pointing at `target` as given.
    QString link(const QString& relative, const QString& target) const {
        const QString full = m_root + '/' + relative;
        QDir().mkpath(full.left(full.lastIndexOf('/')));
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData()), 0)
            << relative.toStdString();
        // Uses the standardized form where the other methods normalise, so a test can name the
        // link itself and not its target.
        return standardizedBuildDataPath(full);
    }

    // A property list of nested dictionaries and strings, in the form asked for.
    QString plist(const QString& relative, const QJsonObject& values, PlistForm form) const {
        plist_t dictionary = toPlist(values);
        char* bytes = nullptr;
        uint32_t length = 0;
        if (form == PlistForm::xml)
            plist_to_xml(dictionary, &bytes, &length);
        else
            plist_to_bin(dictionary, &bytes, &length);
        // Copies the buffer with its explicit length, because a binary list may hold zero bytes;
        // libplist's memory can then be freed before the file is written.
        const QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        plist_free(dictionary);
        EXPECT_EQ(data.startsWith("bplist00"), form == PlistForm::binary);
        return file(relative, data);
    }

private:
    // Recurses into nested objects. Each child belongs to its dictionary once inserted, so a
    // single plist_free() on the root releases the whole tree. A value that is neither object nor
    // string is stored as toBool() gives it, so a number would become false.
    static plist_t toPlist(const QJsonObject& values) {
        plist_t dictionary = plist_new_dict();
        for (auto it = values.begin(); it != values.end(); ++it) {
            const QByteArray key = it.key().toUtf8();
            if (it.value().isObject())
                plist_dict_set_item(dictionary, key.constData(), toPlist(it.value().toObject()));
            else if (it.value().isString())
                plist_dict_set_item(dictionary, key.constData(),
                                    plist_new_string(it.value().toString().toUtf8().constData()));
            else
                plist_dict_set_item(dictionary, key.constData(), plist_new_bool(it.value().toBool()));
        }
        return dictionary;
    }

    QString m_root;
};

} // namespace corvane::test
