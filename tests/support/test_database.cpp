#include "support/test_database.h"

#include <mysql.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_env.h"

namespace test_support {

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ResultDeleter {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

}  // namespace

void TestDatabase::MysqlDeleter::operator()(MYSQL* mysql) const { mysql_close(mysql); }

TestDatabase::TestDatabase(std::string name, std::string socket)
    : name_(std::move(name)), socket_(std::move(socket)) {
  if (name_.rfind("erp", 0) != 0 || name_.find('`') != std::string::npos) {
    throw std::runtime_error("test database name must begin with erp: " + name_);
  }
  root_.reset(mysql_init(nullptr));
  if (!root_) throw std::runtime_error("mysql_init failed");
  mysql_options(root_.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned timeout = 30;
  mysql_options(root_.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (!mysql_real_connect(root_.get(), nullptr, "root", nullptr, nullptr, 0,
                          socket_.c_str(), CLIENT_MULTI_STATEMENTS)) {
    throw std::runtime_error("cannot connect as root over " + socket_ + ": " +
                             mysql_error(root_.get()));
  }
  Execute("DROP DATABASE IF EXISTS `" + name_ + "`");
  Execute("CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  if (mysql_select_db(root_.get(), name_.c_str()) != 0) Fail("USE " + name_);

  // The schema is several statements: run them as one multi-statement text
  // and walk every result so that a failure in any of them is seen.
  const std::string schema = ReadFile(test_env::kSchemaFile);
  if (mysql_real_query(root_.get(), schema.data(), schema.size()) != 0) Fail("schema");
  for (;;) {
    std::unique_ptr<MYSQL_RES, ResultDeleter> result(mysql_store_result(root_.get()));
    const int next = mysql_next_result(root_.get());
    if (next > 0) Fail("schema");
    if (next < 0) break;
  }
}

TestDatabase::~TestDatabase() {
  const std::string drop = "DROP DATABASE IF EXISTS `" + name_ + "`";
  mysql_real_query(root_.get(), drop.data(), drop.size());
}

erp::ConnectionSettings TestDatabase::Settings() const {
  erp::ConnectionSettings settings;
  settings.host = "localhost";
  settings.port = test_env::kDbPort;
  settings.socket = socket_;
  settings.database = name_;
  settings.user = "pedweb";
  settings.password = "318265";
  settings.connect_timeout_s = 10;
  settings.read_timeout_s = 60;
  settings.write_timeout_s = 60;
  return settings;
}

void TestDatabase::Fail(std::string_view sql) {
  throw std::runtime_error(std::string(mysql_error(root_.get())) + " in: " + std::string(sql));
}

void TestDatabase::Execute(std::string_view sql) {
  if (mysql_real_query(root_.get(), sql.data(), sql.size()) != 0) Fail(sql);
  std::unique_ptr<MYSQL_RES, ResultDeleter> result(mysql_store_result(root_.get()));
  if (!result && mysql_field_count(root_.get()) != 0) Fail(sql);
}

std::vector<std::vector<std::optional<std::string>>> TestDatabase::Query(std::string_view sql) {
  if (mysql_real_query(root_.get(), sql.data(), sql.size()) != 0) Fail(sql);
  std::unique_ptr<MYSQL_RES, ResultDeleter> result(mysql_store_result(root_.get()));
  if (!result) {
    if (mysql_field_count(root_.get()) != 0) Fail(sql);
    throw std::runtime_error("no result set from: " + std::string(sql));
  }
  const unsigned columns = mysql_num_fields(result.get());
  std::vector<std::vector<std::optional<std::string>>> rows;
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    auto& out = rows.emplace_back();
    for (unsigned i = 0; i < columns; ++i) {
      if (row[i] == nullptr) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(std::string(row[i], lengths[i]));
      }
    }
  }
  return rows;
}

std::vector<std::vector<std::string>> TestDatabase::Rows(std::string_view sql) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : Query(sql)) {
    auto& out = rows.emplace_back();
    for (const auto& value : row) out.push_back(value.value_or("NULL"));
  }
  return rows;
}

std::optional<std::string> TestDatabase::Value(std::string_view sql) {
  const auto rows = Query(sql);
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

int64_t TestDatabase::Count(std::string_view table, std::string_view where) {
  std::string sql = "SELECT COUNT(*) FROM `" + std::string(table) + "`";
  if (!where.empty()) sql += " WHERE " + std::string(where);
  return std::stoll(Value(sql).value_or("0"));
}

}  // namespace test_support
