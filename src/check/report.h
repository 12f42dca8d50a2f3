// The report of the installation check: one line per check with its result
// and, for each that found something, what it means and what to do; then the
// verdict, which is also the program's exit status.
#ifndef IMPORTER_CHECK_REPORT_H_
#define IMPORTER_CHECK_REPORT_H_

#include <string>
#include <vector>

namespace check {

enum class Outcome {
  kOk,          // nothing to do
  kWarning,     // will not stop an import, but costs or loses something
  kProblem,     // will stop an import
  kNotChecked,  // could not be checked, for a reason given on the line
};

// One check's result.
struct Finding {
  Outcome outcome = Outcome::kOk;
  std::string subject;               // what was checked: "Feed", "Direitos da conta", ...
  std::string result;                // what was found, on the same line
  std::vector<std::string> details;  // one line each: every value, column or right concerned
  std::string meaning;               // for a warning or a problem: what it means
  std::string remedy;                // and what to do

  // Sets the outcome, the result, what it means and what to do.
  void Set(Outcome new_outcome, std::string new_result, std::string new_meaning,
           std::string new_remedy) {
    outcome = new_outcome;
    result = std::move(new_result);
    meaning = std::move(new_meaning);
    remedy = std::move(new_remedy);
  }
};

// The exit statuses of the check.
inline constexpr int kNothingStops = 0;    // nothing found will stop an import
inline constexpr int kSomethingStops = 1;  // something will
inline constexpr int kCouldNotCheck = 2;   // the database could not be reached at all

class Report {
 public:
  // Adds `line` to the lines that open the report, before the findings.
  void AddHeader(std::string line) { header_.push_back(std::move(line)); }

  // Adds `finding` after those added before.
  void Add(Finding finding);
  // Adds a finding of `outcome` with no details, meaning or remedy.
  void Add(Outcome outcome, std::string subject, std::string result);

  // Records that the database could not be reached at all, so that its
  // checks could not be made: the exit status is then kCouldNotCheck.
  void SetUnreachable() { unreachable_ = true; }

  const std::vector<Finding>& findings() const { return findings_; }

  // Returns kCouldNotCheck when the database could not be reached, else
  // kSomethingStops when a finding is a problem, else kNothingStops.
  int ExitStatus() const;

  // Returns the report as the person reads it, UTF-8 lines each ended by
  // "\n": the header lines and a blank line; each finding as "[OK]    subject:
  // result" (or [AVISO], [FALHA], [--]), its details and, for a warning or a
  // problem, "Significa: " and "O que fazer: " lines, indented; then a blank
  // line and the verdict.
  std::string Text() const;

  // Returns the line that opens `finding` in the report: "[FALHA] subject:
  // result".
  static std::string Line(const Finding& finding);

 private:
  std::vector<std::string> header_;
  std::vector<Finding> findings_;
  bool unreachable_ = false;
};

}  // namespace check

#endif  // IMPORTER_CHECK_REPORT_H_
