// Writes an order feed of the web shop for benchmarks, and the SQL that gives
// a fresh ERP database the customers, cities and neighbourhoods that the feed
// expects to exist already.
//
//   feed_generator --feed FILE --seed-sql FILE (--orders N | --bytes B)
//                  [--first-code C] [--random-seed S]
//
// The mix: about a third of the orders come from customers the ERP holds;
// 50 cities (half of them known to the ERP), 200 neighbourhoods (half known);
// 1 to 5 items and 1 to 6 instalments per order; accented names. The output
// depends only on the arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A city as the feed's Cidade and UF elements carry it; SeedSql puts only the first kCityCount / 2
// entries into the ERP, so cities 25 to 49 are unknown to it.
struct City {
  const char* name;
  const char* uf;
};

const City kCities[] = {
    {"São Paulo", "SP"},       {"Rio de Janeiro", "RJ"},   {"Belo Horizonte", "MG"},
    {"Ribeirão Preto", "SP"},  {"Florianópolis", "SC"},    {"Goiânia", "GO"},
    {"Curitiba", "PR"},        {"Porto Alegre", "RS"},     {"Salvador", "BA"},
    {"Recife", "PE"},          {"Fortaleza", "CE"},        {"Belém", "PA"},
    {"Manaus", "AM"},          {"São Luís", "MA"},         {"Maceió", "AL"},
    {"João Pessoa", "PB"},     {"Natal", "RN"},            {"Teresina", "PI"},
    {"Aracaju", "SE"},         {"Vitória", "ES"},          {"Cuiabá", "MT"},
    {"Campo Grande", "MS"},    {"Brasília", "DF"},         {"Palmas", "TO"},
    {"Macapá", "AP"},          {"Boa Vista", "RR"},        {"Porto Velho", "RO"},
    {"Rio Branco", "AC"},      {"Campinas", "SP"},         {"Santos", "SP"},
    {"São José dos Campos", "SP"}, {"Sorocaba", "SP"},     {"Jundiaí", "SP"},
    {"Niterói", "RJ"},         {"Petrópolis", "RJ"},       {"Uberlândia", "MG"},
    {"Juiz de Fora", "MG"},    {"Londrina", "PR"},         {"Maringá", "PR"},
    {"Joinville", "SC"},       {"Blumenau", "SC"},         {"Caxias do Sul", "RS"},
    {"Pelotas", "RS"},         {"Feira de Santana", "BA"}, {"Caruaru", "PE"},
    {"Anápolis", "GO"},        {"Santarém", "PA"},         {"Mossoró", "RN"},
    {"Imperatriz", "MA"},      {"Itajaí", "SC"},
};
constexpr int kCityCount = sizeof(kCities) / sizeof(kCities[0]);  // 50

const char* const kNeighbourhoodKinds[] = {"Jardim", "Vila", "Parque", "Residencial",
                                           "Conjunto", "Alto", "Recanto", "Chácara"};
const char* const kNeighbourhoodNames[] = {
    "das Flores", "São José", "Santa Inês", "Esperança",  "Bela Vista",
    "Primavera",  "Conceição", "Aurora",    "Ipê Amarelo", "da Glória",
    "Boa Sorte",  "Paraíso",  "Liberdade", "Araçá",       "Jatobá",
    "Itaúna",     "Sabiá",    "Guarujá",   "Cajueiro",    "Pôr do Sol",
    "Maracanã",   "Taquara",  "Mangueiras", "Ouro Verde", "Tropical"};
// Neighbourhood(index) turns each index from 0 to 199 into one name; SeedSql seeds only the even
// indices, so 100 neighbourhoods are known and 100 are not.
constexpr int kNeighbourhoodCount = 200;  // 8 kinds x 25 names

const char* const kFirstNames[] = {
    "João",  "José",    "Antônio", "Francisco", "Luís",   "Sebastião", "Mário",  "Conceição",
    "Maria", "Ana",     "Inês",    "Lúcia",     "Márcia", "Cecília",   "Fábio",  "Júlia",
    "Letícia", "Vitória", "Caio",  "André",     "Patrícia", "Tânia",   "Mônica", "Cláudio"};
const char* const kSurnames[] = {
    "da Silva", "Gonçalves", "Araújo", "Brandão", "Magalhães", "Simões", "Falcão",
    "Conceição", "Estêvão", "D'Ávila", "Assunção", "Guimarães", "Lima", "Pereira",
    "Rocha", "Sampaio", "Lacerda", "Ribeiro", "Peçanha", "Nóbrega"};
const char* const kStreets[] = {
    "Rua das Acácias", "Avenida Paulista", "Rua São Bento", "Travessa Ipiranga",
    "Rua Marechal Deodoro", "Avenida João Pessoa", "Rua Sete de Setembro",
    "Alameda Santos", "Rua Conselheiro Furtado", "Estrada do Açude"};

// Escapes only &, < and >, enough for element text; quotes pass through because the generated
// elements carry no attributes.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The ERP stores what the importer writes: ASCII letters upper-cased, every
// other character kept.
std::string Upper(std::string text) {
  // Works byte by byte, so the UTF-8 bytes of accented letters pass unchanged: "São Paulo" becomes
  // "SãO PAULO", with the ã left as it was.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Returns `text` as a MariaDB string literal in single quotes.
std::string SqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Doubles each single quote and backslash, so "D'Ávila" becomes 'D''Ávila'.
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

std::string Neighbourhood(int index) {
  // The index splits into a kind (index / 25) and a name (index % 25): 57 gives "Parque Aurora".
  return std::string(kNeighbourhoodKinds[index / 25]) + " " + kNeighbourhoodNames[index % 25];
}

// Returns a CPF with valid check digits, formatted 000.000.000-00, made from
// the nine-digit number `base`.
std::string Cpf(uint32_t base) {
  int d[11];
  // d[0] to d[8] take the base's digits, most significant first; a base under 100000000 gets
  // leading zeros.
  for (int i = 8; i >= 0; --i) {
    d[i] = static_cast<int>(base % 10);
    base /= 10;
  }
  // Each check digit weighs the digits before it from k + 1 down to 2, then takes (sum × 10) mod
  // 11, with 10 turned into 0. For base 100000000: 1×10 = 10 and 100 mod 11 = 1; then 1×11 + 1×2 =
  // 13 and 130 mod 11 = 9, giving 100.000.000-19.
  for (int k = 9; k <= 10; ++k) {
    int sum = 0;
    for (int i = 0; i < k; ++i) sum += d[i] * (k + 1 - i);
    const int r = (sum * 10) % 11;
    d[k] = r == 10 ? 0 : r;
  }
  char out[32];
  std::snprintf(out, sizeof(out), "%d%d%d.%d%d%d.%d%d%d-%d%d", d[0], d[1], d[2], d[3], d[4],
                d[5], d[6], d[7], d[8], d[9], d[10]);
  return out;
}

// A customer as written into an order's Cliente element and, for known ones, into the seed SQL;
// city and neighbourhood are indices into kCities and into the Neighbourhood numbering.
struct Customer {
  std::string cpf;
  std::string name;
  std::string street;
  std::string number;
  std::string email;
  std::string phone;
  std::string mobile;
  std::string sex;  // "1" or "2"
  int city;
  int neighbourhood;
};

// Every random choice is drawn from rng_ in call order, so adding, removing or moving a Uniform
// call changes every value drawn after it for the same seed.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // Both bounds are inclusive: Uniform(1, 5) yields 1 to 5.
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // cpf_base makes both the CPF and the e-mail, so customers made from different bases never share
  // either.
  Customer MakeCustomer(uint32_t cpf_base) {
    Customer c;
    c.cpf = Cpf(cpf_base);
    const int first = Uniform(0, std::size(kFirstNames) - 1);
    c.name = std::string(kFirstNames[first]) + " " +
             kSurnames[Uniform(0, std::size(kSurnames) - 1)] + " " +
             kSurnames[Uniform(0, std::size(kSurnames) - 1)];
    c.street = kStreets[Uniform(0, std::size(kStreets) - 1)];
    // About one customer in ten gets "s/n" instead of a house number.
    c.number = Uniform(0, 9) == 0 ? "s/n" : std::to_string(Uniform(1, 4999));
    c.email = "cliente" + std::to_string(cpf_base) + "@exemplo.com.br";
    c.phone = "(" + std::to_string(Uniform(11, 99)) + ") " + std::to_string(Uniform(3000, 3999)) +
              "-" + std::to_string(Uniform(1000, 9999));
    c.mobile = "(" + std::to_string(Uniform(11, 99)) + ") 9" +
               std::to_string(Uniform(8000, 9999)) + "-" + std::to_string(Uniform(1000, 9999));
    // First names at indices 8 to 11 always get "2"; every other name draws 1 or 2. SeedSql writes
    // "2" as F and anything else as M.
    c.sex = first >= 8 && first < 12 ? "2" : std::to_string(Uniform(1, 2));
    c.city = Uniform(0, kCityCount - 1);
    c.neighbourhood = Uniform(0, kNeighbourhoodCount - 1);
    return c;
  }

  // Appends one order element to `out`.
  void WriteOrder(std::string& out, int64_t code, const Customer& c) {
    // The day stops at 28 so that it exists in every month, including every instalment's due
    // month.
    const int day = Uniform(1, 28), month = Uniform(1, 12);
    const int items = Uniform(1, 5), instalments = Uniform(1, 6);
    std::vector<int64_t> item_totals;
    int64_t goods = 0;  // cents
    std::string item_xml;
    for (int i = 1; i <= items; ++i) {
      const int quantity = Uniform(1, 4);
      // Unit prices are in cents, 9.90 to 499.90, and goods sums quantity × unit over all the
      // items.
      const int64_t unit = Uniform(990, 49990);
      goods += quantity * unit;
      item_xml += "      <Item>\n        <CodProduto>" + std::to_string(Uniform(1000, 99999)) +
                  "</CodProduto>\n        <Codigo>" + std::to_string(i) +
                  "</Codigo>\n        <Quantidade>" + std::to_string(quantity) +
                  "</Quantidade>\n        <ValorUnitario>" + Money(unit) +
                  "</ValorUnitario>\n        <ValorTotal>" + Money(quantity * unit) +
                  "</ValorTotal>\n      </Item>\n";
    }
    // One order in four has no freight and says Grátis; the rest pay 9.90 to 49.90 and say PAC.
    const int64_t freight = Uniform(0, 3) == 0 ? 0 : Uniform(990, 4990);
    const int64_t total = goods + freight;
    char date[32];
    std::snprintf(date, sizeof(date), "%02d/%02d/2024", day, month);

    // The Valor written here is goods plus freight, and Condicao and QtdeParcelas both carry the
    // instalment count.
    out += "  <Pedido>\n    <Codigo>" + std::to_string(code) + "</Codigo>\n    <Data>" + date +
           "</Data>\n    <Valor>" + Money(total) + "</Valor>\n    <Frete>" +
           (freight == 0 ? "Grátis" : "PAC") + "</Frete>\n    <ValorFrete>" + Money(freight) +
           "</ValorFrete>\n    <FormaPagamento>" + std::to_string(Uniform(1, 4)) +
           "</FormaPagamento>\n    <Condicao>" + std::to_string(instalments) +
           "</Condicao>\n    <Tabela_Preco>1</Tabela_Preco>\n    <QtdeParcelas>" +
           std::to_string(instalments) + "</QtdeParcelas>\n";
    const City& city = kCities[c.city];
    out += "    <Cliente>\n      <CPF>" + c.cpf + "</CPF>\n      <Nome>" + Escape(c.name) +
           "</Nome>\n      <Endereco>" + Escape(c.street) + "</Endereco>\n      <Numero>" +
           c.number + "</Numero>\n      <Email>" + c.email + "</Email>\n      <Telefone>" +
           c.phone + "</Telefone>\n      <Celular>" + c.mobile + "</Celular>\n      <Sexo>" +
           c.sex + "</Sexo>\n      <Cidade>" + city.name + "</Cidade>\n      <UF>" + city.uf +
           "</UF>\n      <Bairro>" + Neighbourhood(c.neighbourhood) +
           "</Bairro>\n    </Cliente>\n";
    out += "    <Itens>\n" + item_xml + "    </Itens>\n    <Parcelas>\n";
    // Each instalment is the total divided by the count, rounded down, and the last takes what is
    // left, so the instalments add up to the total: 100.00 in 3 gives 33.33, 33.33 and 33.34.
    const int64_t share = total / instalments;
    for (int p = 1; p <= instalments; ++p) {
      const int64_t value = p == instalments ? total - share * (instalments - 1) : share;
      char due[32];
      // Due months run on from the order's month and wrap into the next year: a November order
      // with 3 instalments falls due in December 2024, January 2025 and February 2025.
      const int due_month = (month + p - 1) % 12 + 1;
      std::snprintf(due, sizeof(due), "%02d/%02d/%d", day, due_month,
                    month + p > 12 ? 2025 : 2024);
      out += "      <Parcela>\n        <Numero>" + std::to_string(p) +
             "</Numero>\n        <Valor>" + Money(value) + "</Valor>\n        <Vencimento>" +
             due + "</Vencimento>\n      </Parcela>\n";
    }
    out += "    </Parcelas>\n  </Pedido>\n";
  }

 private:
  // Renders cents as a decimal with two places: 12345 gives "123.45". Every amount passed in is
  // zero or more.
  static std::string Money(int64_t cents) {
    char text[32];
    std::snprintf(text, sizeof(text), "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
  }

  std::mt19937_64 rng_;
};

// Cities 0 to 24 and the even-numbered neighbourhoods, upper-cased as the importer stores them,
// then the known customers; each customer row is given bairro 1 and cidade 1, whatever its own
// city and neighbourhood.
std::string SeedSql(const std::vector<Customer>& known) {
  std::string sql = "-- Reference data and customers the ERP holds before the import.\n";
  sql += "INSERT INTO cidade (nome, uf, sigla, empresa) VALUES\n";
  for (int i = 0; i < kCityCount / 2; ++i) {
    sql += std::string(i ? ",\n" : "") + "  (" + SqlText(Upper(kCities[i].name)) + ", " +
           SqlText(kCities[i].uf) + ", '', 1)";
  }
  sql += ";\nINSERT INTO bairro (nome, empresa) VALUES\n";
  for (int i = 0; i < kNeighbourhoodCount / 2; ++i) {
    sql += std::string(i ? ",\n" : "") + "  (" + SqlText(Upper(Neighbourhood(i * 2))) + ", 1)";
  }
  sql += ";\n";
  // Customers go in INSERTs of at most 500 rows: 1,200 customers give three statements of 500, 500
  // and 200 rows.
  for (size_t i = 0; i < known.size(); i += 500) {
    sql += "INSERT INTO cliente (data, empresa, ativo, opcao, criador, usuario, razao, fantasia,"
           " tipo, cpf, endereco, numero, bairro, cidade, fone1, fone2, fax, email, sexo,"
           " consum_final) VALUES\n";
    for (size_t k = i; k < known.size() && k < i + 500; ++k) {
      const Customer& c = known[k];
      sql += std::string(k > i ? ",\n" : "") + "  ('01/01/2023', 1, 'S', 'CLIENTE', 46, 46, " +
             SqlText(Upper(c.name)) + ", " + SqlText(Upper(c.name)) + ", 1, " + SqlText(c.cpf) +
             ", " + SqlText(Upper(c.street)) + ", " + SqlText(Upper(c.number)) + ", 1, 1, " +
             SqlText(c.phone) + ", " + SqlText(c.phone) + ", " + SqlText(c.mobile) + ", " +
             SqlText(c.email) + ", " + SqlText(c.sex == "2" ? "F" : "M") + ", 'N')";
    }
    sql += ";\n";
  }
  return sql;
}

// Binary mode writes line feeds unchanged on Windows; a failed fclose counts as a failure as well,
// since buffered bytes may not have reached the file.
bool WriteFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  return std::fclose(f) == 0 && ok;
}

// Exit status 2 marks bad arguments, apart from 1 for a file that could not be written.
int Usage() {
  std::fprintf(stderr,
               "usage: feed_generator --feed FILE --seed-sql FILE (--orders N | --bytes B)"
               " [--first-code C] [--random-seed S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string feed_path, seed_path;
  long long orders = 0, bytes = 0, first_code = 1001;
  unsigned long long seed = 20240305;
  // Options come as name and value pairs; an unknown name goes to Usage, and a last name left
  // without a value is caught by the argc check below.
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* name = argv[i];
    const char* value = argv[i + 1];
    if (std::strcmp(name, "--feed") == 0) feed_path = value;
    else if (std::strcmp(name, "--seed-sql") == 0) seed_path = value;
    else if (std::strcmp(name, "--orders") == 0) orders = std::atoll(value);
    else if (std::strcmp(name, "--bytes") == 0) bytes = std::atoll(value);
    else if (std::strcmp(name, "--first-code") == 0) first_code = std::atoll(value);
    else if (std::strcmp(name, "--random-seed") == 0) seed = std::strtoull(value, nullptr, 10);
    else return Usage();
  }
  // atoll gives 0 for text it cannot read, so a bad --orders or --bytes counts as absent; when
  // both are given, --orders decides.
  if (argc % 2 == 0 || feed_path.empty() || seed_path.empty() || (orders <= 0 && bytes <= 0)) {
    return Usage();
  }

  Generator gen(seed);
  // One order in three comes from a customer the ERP holds; each known
  // customer has bought about twice.
  const long long expected = orders > 0 ? orders : bytes / 1300 + 1;
  std::vector<Customer> known;
  // With --bytes the order count is estimated as bytes / 1300 + 1, so 1,300,000 bytes gives 1001
  // orders and 1001 / 6 + 1 = 167 known customers.
  const long long known_count = expected / 6 + 1;
  for (long long i = 0; i < known_count; ++i) {
    // Known customers take CPF bases from 100000000 and new ones from 500000000, so the two groups
    // cannot share a CPF unless more than 400 million known customers are made.
    known.push_back(gen.MakeCustomer(static_cast<uint32_t>(100000000 + i)));
  }

  std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Pedidos>\n";
  // Reserving ahead keeps the string from being copied again and again as it grows to its full
  // size.
  feed.reserve(bytes > 0 ? bytes + 4096 : expected * 1400);
  long long written = 0;
  uint32_t next_new = 500000000;
  // In --bytes mode the size is checked before each order, so the feed ends up to one order, plus
  // the closing tag, past the limit.
  while (orders > 0 ? written < orders : static_cast<long long>(feed.size()) < bytes) {
    // One draw in three reuses a known customer, picked uniformly, so a CPF can appear in several
    // orders; the others are new customers, each used once.
    const Customer c = gen.Uniform(0, 2) == 0 ? known[gen.Uniform(0, known.size() - 1)]
                                              : gen.MakeCustomer(next_new++);
    // Order codes run on from --first-code, 1001 when it is not given, one per order.
    gen.WriteOrder(feed, first_code + written, c);
    ++written;
  }
  feed += "</Pedidos>\n";

  // The seed SQL holds only the known customers; new customers appear in the feed alone.
  if (!WriteFile(feed_path, feed) || !WriteFile(seed_path, SeedSql(known))) {
    std::perror("feed_generator");
    return 1;
  }
  // The summary line on stdout reports the orders and bytes actually written, which in --bytes
  // mode differ from the request.
  std::printf("orders=%lld bytes=%zu known_customers=%zu\n", written, feed.size(), known.size());
  return 0;
}
