#include "results/db_pg.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace orvane {
namespace {

// The server's tables as version 1 made them, with the station's name in
// every key. Taken under a lock held to the end of the transaction, so
// stations starting (or migrating the schema) together wait for each other.
constexpr const char* kServerTables = R"SQL(
SELECT pg_advisory_xact_lock(7140937);
CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);
INSERT INTO schema_version SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM schema_version);
CREATE TABLE IF NOT EXISTS parts(
  station TEXT NOT NULL, local_id BIGINT NOT NULL, number TEXT NOT NULL, program TEXT NOT NULL,
  verdict TEXT NOT NULL, identity TEXT NOT NULL, taken_at BIGINT NOT NULL,
  PRIMARY KEY(station, local_id));
CREATE TABLE IF NOT EXISTS results(
  station TEXT NOT NULL, local_id BIGINT NOT NULL, number BIGINT NOT NULL, taken_at BIGINT NOT NULL,
  solution TEXT NOT NULL, label TEXT NOT NULL, kind TEXT NOT NULL, value DOUBLE PRECISION,
  unit TEXT NOT NULL, u DOUBLE PRECISION, source TEXT NOT NULL, calibration TEXT NOT NULL,
  note TEXT NOT NULL, part BIGINT, PRIMARY KEY(station, local_id));
CREATE INDEX IF NOT EXISTS results_label ON results(label);
CREATE TABLE IF NOT EXISTS tolerances(
  station TEXT NOT NULL, label TEXT NOT NULL, nominal DOUBLE PRECISION NOT NULL,
  upper DOUBLE PRECISION NOT NULL, lower DOUBLE PRECISION NOT NULL, unit TEXT NOT NULL,
  PRIMARY KEY(station, label));
)SQL";

// The schema this station writes. Version 2 gives each row the part
// identity it was measured with (a typed one has no parts record); the
// rows of a version 1 server keep '' there.
constexpr int kServerSchemaVersion = 2;
constexpr const char* kServerVersion2 = R"SQL(
ALTER TABLE results ADD COLUMN IF NOT EXISTS identity TEXT NOT NULL DEFAULT '';
UPDATE schema_version SET version = 2 WHERE version < 2;
)SQL";

// The view for users' queries, each row judged by its own station's
// tolerance. It stays as version 1 made it: stations of an earlier release
// replace it with this text at every connection, and PostgreSQL refuses a
// replacement that takes a column away, so a longer view would lock them
// out. A row's identity is in results.identity (a program part's in parts).
constexpr const char* kServerView = R"SQL(
CREATE OR REPLACE VIEW measurements AS
SELECT r.station AS station, p.number AS part, p.program AS program, r.label AS label,
       r.kind AS kind, r.value AS value, r.u AS u, r.unit AS unit, t.nominal AS nominal,
       CASE WHEN t.label IS NULL THEN NULL
            WHEN t.lower = -t.upper THEN t.upper::text
            ELSE (CASE WHEN t.upper >= 0 THEN '+' ELSE '' END) || t.upper::text || '/' ||
                 (CASE WHEN t.lower >= 0 THEN '+' ELSE '' END) || t.lower::text END AS tolerance,
       CASE WHEN t.label IS NULL OR r.value IS NULL OR (t.unit <> '' AND t.unit <> r.unit) THEN NULL
            WHEN r.value BETWEEN t.nominal + t.lower AND t.nominal + t.upper THEN 'pass'
            ELSE 'fail' END AS verdict,
       to_timestamp(r.taken_at) AS taken_at, r.source AS source, r.calibration AS calibration,
       r.number AS number, r.local_id AS row_id
FROM results r
LEFT JOIN parts p ON p.station = r.station AND p.local_id = r.part
LEFT JOIN tolerances t ON t.station = r.station AND t.label = r.label;
)SQL";

constexpr const char* kUpsertResult =
    "INSERT INTO results(station, local_id, number, taken_at, solution, label, kind, value, unit, u, "
    "source, calibration, note, part, identity) "
    "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15) "
    "ON CONFLICT (station, local_id) DO UPDATE SET number = EXCLUDED.number, taken_at = EXCLUDED.taken_at, "
    "solution = EXCLUDED.solution, label = EXCLUDED.label, kind = EXCLUDED.kind, value = EXCLUDED.value, "
    "unit = EXCLUDED.unit, u = EXCLUDED.u, source = EXCLUDED.source, calibration = EXCLUDED.calibration, "
    "note = EXCLUDED.note, part = EXCLUDED.part, identity = EXCLUDED.identity";
constexpr const char* kUpsertPart =
    "INSERT INTO parts(station, local_id, number, program, verdict, identity, taken_at) "
    "VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (station, local_id) DO NOTHING";

// The outbox's rows in order, with their parts: columns 0 seq, 1 row_id,
// 2..13 the row, 14..18 the part, 19 the row's identity.
constexpr const char* kWaiting =
    "SELECT o.seq, o.row_id, o.number, o.taken_at, o.solution, o.label, o.kind, o.value, o.unit, o.u, "
    "o.source, o.calibration, o.note, o.part, p.number, p.program, p.verdict, p.identity, p.taken_at, "
    "o.identity "
    "FROM outbox o LEFT JOIN parts p ON p.id = o.part ORDER BY o.seq LIMIT ?";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A number as the server reads it back exactly; NULL (nullopt) for NaN.
std::string Number(double v) {
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

std::string FirstLine(const char* text) {
  std::string s = text != nullptr ? text : "";
  const size_t end = s.find('\n');
  return end == std::string::npos ? s : s.substr(0, end);
}

} // namespace

std::string ServerName(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr) return "the results server";
  std::string host, db;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    if (std::string(o->keyword) == "host") host = o->val;
    if (std::string(o->keyword) == "dbname") db = o->val;
  }
  PQconninfoFree(options);
  if (host.empty()) host = "localhost";
  return "the results server " + host + (db.empty() ? "" : "/" + db);
}

namespace {

constexpr const char* kMask = "********";

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "postgresql://user:password@host/db?password=...": the user part's
// password and the parameter's.
std::string MaskUri(std::string url, size_t start) {
  const size_t end = std::min(url.find_first_of("/?", start), url.size());
  const size_t at = url.rfind('@', end);
  const size_t colon = at == std::string::npos || at < start ? std::string::npos : url.find(':', start);
  if (colon != std::string::npos && colon < at) url.replace(colon + 1, at - colon - 1, kMask);
  size_t param = url.find('?');
  while (param != std::string::npos) {
    const size_t next = url.find('&', param + 1);
    const size_t stop = next == std::string::npos ? url.size() : next;
    const size_t equals = url.find('=', param + 1);
    if (equals < stop && SameWord(std::string_view(url).substr(param + 1, equals - param - 1), "password")) {
      url.replace(equals + 1, stop - equals - 1, kMask);
    }
    param = url.find('&', param + 1);
  }
  return url;
}

// "host=db password='se cret'": the password keyword's value, quoted or not.
std::string MaskKeywords(const std::string& url) {
  std::string out;
  size_t i = 0;
  while (i < url.size()) {
    const size_t key = i;
    while (i < url.size() && url[i] != '=' && !std::isspace(static_cast<unsigned char>(url[i]))) ++i;
    const std::string_view name = std::string_view(url).substr(key, i - key);
    while (i < url.size() && (url[i] == '=' || url[i] == ' ')) ++i;
    const size_t value = i;
    if (i < url.size() && url[i] == '\'') {
      for (++i; i < url.size() && url[i] != '\''; ++i) i += url[i] == '\\' ? 1 : 0;
      i = std::min(i + 1, url.size());
    } else {
      while (i < url.size() && !std::isspace(static_cast<unsigned char>(url[i]))) ++i;
    }
    out += url.substr(key, value - key);
    out += SameWord(name, "password") && i > value ? std::string(kMask) : url.substr(value, i - value);
    const size_t gap = i;
    while (i < url.size() && std::isspace(static_cast<unsigned char>(url[i]))) ++i;
    out += url.substr(gap, i - gap);
  }
  return out;
}

} // namespace

std::string MaskedServerUrl(const std::string& url) {
  for (std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (SameWord(std::string_view(url).substr(0, scheme.size()), scheme)) return MaskUri(url, scheme.size());
  }
  return MaskKeywords(url);
}

std::string TypedServerUrl(const std::string& typed, const std::string& stored) {
  return typed == MaskedServerUrl(stored) ? stored : typed;
}

struct ResultsSender::Connection {
  PGconn* pg = nullptr;
  sqlite3* local = nullptr;
  ~Connection() {
    if (pg != nullptr) PQfinish(pg);
    if (local != nullptr) sqlite3_close_v2(local);
  }
};

ResultsSender::ResultsSender(std::filesystem::path db_path, std::string url, std::string station)
    : db_path_(std::move(db_path)), url_(std::move(url)), station_(std::move(station)),
      connection_(new Connection) {
  thread_ = std::thread([this] { Run(); });
}

ResultsSender::~ResultsSender() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  delete connection_;
}

void ResultsSender::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = true;
    empty_ = false;
  }
  cv_.notify_all();
}

bool ResultsSender::WaitEmpty(double seconds) {
  Wake();
  std::unique_lock<std::mutex> lock(mutex_);
  return emptied_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return empty_; });
}

std::string ResultsSender::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void ResultsSender::Run() {
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_ = false;
    }
    const bool all = SendWaiting();
    std::unique_lock<std::mutex> lock(mutex_);
    if (all && !wake_) {
      empty_ = true;
      emptied_.notify_all();
    }
    cv_.wait_for(lock, std::chrono::duration<double>(kResultsRetrySeconds),
                 [this] { return stop_ || wake_; });
  }
}

namespace {

bool Ok(PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

bool Exec(PGconn* pg, const char* sql) { return Ok(Result(PQexec(pg, sql), PQclear).get()); }

// Makes the tables, or brings an older server's up to this version, in one
// transaction. A server a newer station has moved on is left as it is: its
// view may have grown beyond this one.
bool MakeSchema(PGconn* pg) {
  if (!Exec(pg, "BEGIN") || !Exec(pg, kServerTables)) return false;
  Result r(PQexec(pg, "SELECT max(version) FROM schema_version"), PQclear);
  if (!Ok(r.get()) || PQntuples(r.get()) != 1) return false;
  const int version = std::atoi(PQgetvalue(r.get(), 0, 0));
  return (version >= kServerSchemaVersion || Exec(pg, kServerVersion2)) &&
         (version > kServerSchemaVersion || Exec(pg, kServerView)) && Exec(pg, "COMMIT");
}

// Connects and makes the schema when the connection is new or broken.
bool Connect(PGconn** pg, const std::string& url, std::string* error) {
  if (*pg != nullptr && PQstatus(*pg) == CONNECTION_OK) return true;
  if (*pg != nullptr) PQfinish(*pg);
  // A host that does not answer must not hold the station's end for long;
  // the connection string's own timeout, when it has one, comes later and wins.
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {"5", url.c_str(), nullptr};
  *pg = PQconnectdbParams(keywords, values, 1);
  if (PQstatus(*pg) != CONNECTION_OK) {
    *error = FirstLine(PQerrorMessage(*pg));
    return false;
  }
  // The server's notices ("relation already exists") are nobody's business.
  PQsetNoticeProcessor(*pg, [](void*, const char*) {}, nullptr);
  if (!MakeSchema(*pg) || !Exec(*pg, "SET synchronous_commit = on") ||
      !Ok(Result(PQprepare(*pg, "result", kUpsertResult, 15, nullptr), PQclear).get()) ||
      !Ok(Result(PQprepare(*pg, "part", kUpsertPart, 7, nullptr), PQclear).get())) {
    *error = FirstLine(PQerrorMessage(*pg));
    Exec(*pg, "ROLLBACK");
    PQfinish(*pg);
    *pg = nullptr;
    return false;
  }
  return true;
}

std::string Column(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
}

// Sends one outbox row (and its part) inside the open transaction.
bool SendRow(PGconn* pg, sqlite3_stmt* s, const std::string& station) {
  std::string v[15];
  const char* p[15];
  v[0] = station;
  v[14] = Column(s, 19);
  p[14] = v[14].c_str();
  for (int i = 1; i < 14; ++i) {
    const int c = i;  // columns 1..13 of the outbox query line up with $2..$14
    const bool number = c == 7 || c == 9;
    v[i] = number ? Number(sqlite3_column_double(s, c)) : Column(s, c);
    p[i] = sqlite3_column_type(s, c) == SQLITE_NULL ? nullptr : v[i].c_str();
  }
  p[0] = v[0].c_str();
  if (sqlite3_column_type(s, 13) != SQLITE_NULL && sqlite3_column_type(s, 14) != SQLITE_NULL) {
    std::string w[7] = {station,        Column(s, 13), Column(s, 14), Column(s, 15),
                        Column(s, 16), Column(s, 17), Column(s, 18)};
    const char* q[7];
    for (int i = 0; i < 7; ++i) q[i] = w[i].c_str();
    if (!Ok(Result(PQexecPrepared(pg, "part", 7, q, nullptr, nullptr, 0), PQclear).get())) return false;
  }
  return Ok(Result(PQexecPrepared(pg, "result", 15, p, nullptr, nullptr, 0), PQclear).get());
}

// The station's tolerances replace those the server had for it.
bool SendTolerances(PGconn* pg, sqlite3* local, const std::string& station) {
  const char* clear[1] = {station.c_str()};
  if (!Ok(Result(PQexecParams(pg, "DELETE FROM tolerances WHERE station = $1", 1, nullptr, clear,
                              nullptr, nullptr, 0), PQclear).get())) {
    return false;
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(local, "SELECT label, nominal, upper, lower, unit FROM tolerances", -1, &s,
                         nullptr) != SQLITE_OK) {
    return false;
  }
  bool ok = true;
  while (ok && sqlite3_step(s) == SQLITE_ROW) {
    const std::string v[6] = {station, Column(s, 0), Number(sqlite3_column_double(s, 1)),
                              Number(sqlite3_column_double(s, 2)), Number(sqlite3_column_double(s, 3)),
                              Column(s, 4)};
    const char* p[6];
    for (int i = 0; i < 6; ++i) p[i] = v[i].c_str();
    ok = Ok(Result(PQexecParams(pg, "INSERT INTO tolerances VALUES($1, $2, $3, $4, $5, $6)", 6,
                                nullptr, p, nullptr, nullptr, 0), PQclear).get());
  }
  sqlite3_finalize(s);
  return ok;
}

} // namespace

bool ResultsSender::SendWaiting() {
  Connection& c = *connection_;
  std::string error;
  if (c.local == nullptr &&
      sqlite3_open_v2(db_path_.c_str(), &c.local, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(c.local);
    c.local = nullptr;
    return false;
  }
  sqlite3_busy_timeout(c.local, 5000);
  bool sent_all = false;
  while (!stop_) {
    if (!Connect(&c.pg, url_, &error)) break;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(c.local, kWaiting, -1, &s, nullptr);
    sqlite3_bind_int(s, 1, kResultsBatchRows);
    int64_t last = -1, rows = 0;
    bool ok = Exec(c.pg, "BEGIN");
    while (ok && sqlite3_step(s) == SQLITE_ROW) {
      ok = SendRow(c.pg, s, station_);
      last = sqlite3_column_int64(s, 0);
      ++rows;
    }
    sqlite3_finalize(s);
    ok = ok && SendTolerances(c.pg, c.local, station_) && Exec(c.pg, "COMMIT");
    if (!ok) {
      error = FirstLine(PQerrorMessage(c.pg));
      Exec(c.pg, "ROLLBACK");
      break;
    }
    // The server holds them: only now do they leave the outbox. A kill here
    // sends them again, and the server's key takes them once.
    sqlite3_stmt* d = nullptr;
    sqlite3_prepare_v2(c.local, "DELETE FROM outbox WHERE seq <= ?", -1, &d, nullptr);
    sqlite3_bind_int64(d, 1, last);
    const bool removed = rows == 0 || sqlite3_step(d) == SQLITE_DONE;
    sqlite3_finalize(d);
    if (!removed) break;
    sent_ += static_cast<uint64_t>(rows);
    if (rows < kResultsBatchRows) {
      sent_all = true;
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = sent_all ? std::string() : "Unable to send results to " + ServerName(url_) +
                                          (error.empty() ? std::string() : ": " + error);
  return sent_all;
}

} // namespace orvane
