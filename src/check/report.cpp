/*
 * Collects findings in the order they are added and renders them as text: a fixed-width mark per
 * outcome, the subject and result, the indented details, and a meaning and remedy only for
 * warnings and problems, then one verdict line. ExitStatus and the verdict use the same data:
 * being unreachable outranks any problem, and otherwise any problem decides the outcome.
 */
#include "check/report.h"

#include <algorithm>

namespace check {
namespace {

// Eight spaces, the width of every mark below, so details line up under the subject.
constexpr char kIndent[] = "        ";

// Every mark is padded to exactly eight characters so subjects start in one column.
const char* Mark(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk:
      return "[OK]    ";
    case Outcome::kWarning:
      return "[AVISO] ";
    case Outcome::kProblem:
      return "[FALHA] ";
    case Outcome::kNotChecked:
      // Falls through to the fallback mark after the switch, which also covers any value outside
      // the enum.
      break;
  }
  return "[--]    ";
}

// Returns how many findings of `findings` have `outcome`.
size_t Count(const std::vector<Finding>& findings, Outcome outcome) {
  return static_cast<size_t>(std::count_if(
      findings.begin(), findings.end(),
      [outcome](const Finding& f) { return f.outcome == outcome; }));
}

}  // namespace

void Report::Add(Finding finding) { findings_.push_back(std::move(finding)); }

// Details, meaning and remedy stay empty, so Text prints only the opening line for this finding.
void Report::Add(Outcome outcome, std::string subject, std::string result) {
  Finding finding;
  finding.outcome = outcome;
  finding.subject = std::move(subject);
  finding.result = std::move(result);
  Add(std::move(finding));
}

int Report::ExitStatus() const {
  // Checked first: even a report holding kProblem findings exits with 2 once the database was
  // unreachable.
  if (unreachable_) return kCouldNotCheck;
  return Count(findings_, Outcome::kProblem) > 0 ? kSomethingStops : kNothingStops;
}

std::string Report::Line(const Finding& finding) {
  return Mark(finding.outcome) + finding.subject + ": " + finding.result;
}

std::string Report::Text() const {
  std::string text;
  for (const std::string& line : header_) text += line + "\n";
  if (!header_.empty()) text += "\n";
  for (const Finding& finding : findings_) {
    text += Line(finding) + "\n";
    for (const std::string& detail : finding.details) text += kIndent + detail + "\n";
    // Meaning and remedy are printed for warnings and problems only: on an OK or not-checked
    // finding they are ignored even when set.
    if (finding.outcome == Outcome::kWarning || finding.outcome == Outcome::kProblem) {
      if (!finding.meaning.empty()) text += kIndent + ("Significa: " + finding.meaning) + "\n";
      if (!finding.remedy.empty()) text += kIndent + ("O que fazer: " + finding.remedy) + "\n";
    }
  }
  text += "\n";
  const size_t problems = Count(findings_, Outcome::kProblem);
  const size_t warnings = Count(findings_, Outcome::kWarning);
  // Plural chosen by count: 0 warnings gives "", 1 gives " (1 aviso)", 3 gives " (3 avisos)".
  const std::string warned = warnings == 0   ? ""
                             : warnings == 1 ? " (1 aviso)"
                                             : " (" + std::to_string(warnings) + " avisos)";
  // The unreachable verdict omits the warning count and the problem count.
  if (unreachable_) {
    text += "Resultado: não foi possível verificar o banco de dados: nenhum servidor respondeu.\n";
  } else if (problems == 1) {
    text += "Resultado: 1 verificação encontrou o que impede a importação" + warned + ".\n";
  } else if (problems > 1) {
    text += "Resultado: " + std::to_string(problems) +
            " verificações encontraram o que impede a importação" + warned + ".\n";
  } else {
    text += "Resultado: nada impede a importação" + warned + ".\n";
  }
  return text;
}

}  // namespace check
