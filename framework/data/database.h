#pragma once

#include <framework/data/dataexport.h>

#include <QSqlDatabase>
#include <QString>

#include <stdexcept>

namespace fw {

class FW_DATA_EXPORT DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where a database lives: "postgresql://user:password@host:port/name" (or "postgres://")
// for PostgreSQL; anything else is a SQLite file path ("sqlite:" in front is allowed).
struct FW_DATA_EXPORT DatabaseUrl
{
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path; // SQLite
    QString host, user, password, name;
    int port = 5432;

    static DatabaseUrl parse(const QString &url);
    // The URL as messages and logs show it: a PostgreSQL password never in it.
    static QString shown(const QString &url);
    QString driver() const;
};

enum class Access { ReadWrite, ReadOnly };

// Opens a named connection. SQLite files get write-ahead logging and a busy timeout, so the
// server and the screen's look-ups share one file; read-only, a SQLite file takes no write
// (PostgreSQL's role decides that). Throws DatabaseError when it fails.
FW_DATA_EXPORT QSqlDatabase openDatabase(const QString &url, const QString &connectionName, Access access = Access::ReadWrite);

} // namespace fw
