#include "import/customer.h"

#include "base/import_error.h"
#include "erp/catalogue.h"
#include "erp/lookup.h"
#include "feed/conversions.h"
#include "import/feed_values.h"

namespace importer {
namespace {

// Returns the code that the lookup `sql`, run right after inserting `what`,
// finds. The row was just written, so finding none means the database does
// not give back what it stored; its code would be 0, which is no code.
int32_t LookupInserted(erp::Statement& qaux, const std::string& sql, const char* what) {
  const std::optional<int32_t> code = erp::LookupCode(qaux, sql);
  if (!code) {
    throw base::ImportError(std::string(what) +
                            " recém-inserido não foi encontrado no banco de dados");
  }
  return *code;
}

void Insert(erp::Statement& qaux, const std::string& sql) {
  qaux.Close();
  qaux.SetSQL(sql);
  qaux.ExecSQL();
  qaux.Close();
}

// Returns the code that the lookup `lookup` finds, running `insert` and the
// lookup once more first when it finds nothing (`what` names the row).
int32_t FindOrCreate(Components& c, const std::string& lookup, const std::string& insert,
                     const char* what) {
  if (const std::optional<int32_t> code = erp::LookupCode(c.qaux, lookup)) return *code;
  Insert(c.qaux, insert);
  return LookupInserted(c.qaux, lookup, what);
}

// Returns the code of the city named `city` in state `uf`, creating it first
// when the ERP does not hold it.
int32_t FindOrCreateCity(Components& c, const std::string& city, const std::string& uf) {
  return FindOrCreate(c, erp::CityLookup(c.conexao, city, uf),
                      erp::CityInsert(c.conexao, city, uf), "Cidade");
}

// Returns the code of the neighbourhood named `name` (whatever its city),
// creating it first when the ERP does not hold it.
int32_t FindOrCreateNeighbourhood(Components& c, const std::string& name) {
  return FindOrCreate(c, erp::NeighbourhoodLookup(c.conexao, name),
                      erp::NeighbourhoodInsert(c.conexao, name), "Bairro");
}

}  // namespace

void BindCustomer(erp::Statement& q, const feed::XmlNode& cliente, const std::string& data,
                  const std::string& cpf) {
  q.ParamByName("data").AsString(data);
  const std::string nome = feed::UpperCase(RequiredText(cliente, "Nome"));
  q.ParamByName("razao").AsString(nome);
  q.ParamByName("fantasia").AsString(nome);
  q.ParamByName("endereco").AsString(feed::UpperCase(RequiredText(cliente, "Endereco")));
  q.ParamByName("numero").AsString(feed::UpperCase(RequiredText(cliente, "Numero")));
  q.ParamByName("email").AsString(RequiredText(cliente, "Email"));
  q.ParamByName("cpf").AsString(feed::UpperCase(cpf));
  const std::string telefone = feed::UpperCase(RequiredText(cliente, "Telefone"));
  q.ParamByName("fone1").AsString(telefone);
  q.ParamByName("fone2").AsString(telefone);
  q.ParamByName("fax").AsString(feed::UpperCase(RequiredText(cliente, "Celular")));
  q.ParamByName("sexo").AsString(RequiredText(cliente, "Sexo") == "2" ? "F" : "M");
}

void BindCustomerPlace(erp::Statement& q, int32_t city_code, int32_t neighbourhood_code) {
  q.ParamByName("cidade").AsInteger(city_code);
  q.ParamByName("bairro").AsInteger(neighbourhood_code);
}

int32_t ResolveCustomer(Components& c, const feed::XmlNode& cliente, const std::string& data) {
  const std::string cpf = RequiredText(cliente, "CPF");
  const std::optional<int32_t> found =
      erp::LookupCode(c.qaux, erp::CustomerLookup(c.conexao, cpf));
  int32_t code;
  if (found) {
    code = *found;
  } else {
    erp::Statement& q = c.qcliente;
    q.Close();
    q.SetSQL(erp::kCustomerInsert);
    BindCustomer(q, cliente, data, cpf);

    c.qaux.Close();
    const std::string city = feed::UpperCase(RequiredText(cliente, "Cidade"));
    const std::string uf = feed::UpperCase(RequiredText(cliente, "UF"));
    const int32_t city_code = FindOrCreateCity(c, city, uf);
    c.qaux.Close();

    const int32_t neighbourhood_code =
        FindOrCreateNeighbourhood(c, feed::UpperCase(RequiredText(cliente, "Bairro")));
    c.qaux.Close();
    BindCustomerPlace(q, city_code, neighbourhood_code);

    q.ExecSQL();
    code = LookupInserted(c.qaux, erp::CustomerLookup(c.conexao, cpf), "Cliente");
    c.qaux.Close();
  }
  c.shell.AppendLine("Cliente:" + std::to_string(code));
  return code;
}

}  // namespace importer
