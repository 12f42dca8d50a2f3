# Shared by the tests that run the built program under Xvfb: argument
# handling, the feed server, the database and the 300-order feed with what it
# must leave in the ERP. Sourced; the caller has set -euo pipefail.
#
#   <test>.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA

source "$(dirname "${BASH_SOURCE[0]}")/../support/program_test_lib.sh"

xvfb_bound_s=${RELIABILITY_BOUND_S:-560}
inside_xvfb "$@" || reexec_in_xvfb "$0" "$@"
shift
[ $# -eq 6 ] || { echo "usage: $0 PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA" >&2; exit 2; }
export QT_QPA_PLATFORM=xcb
program=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6
work=$(mktemp -d)
feed_pid=""
program_pids=()

cleanup() {
  local pid
  for pid in "${program_pids[@]}" $feed_pid; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The ERP before the import: a fresh database erp holding the customers with
# CPF numbers 000 to 019, the cities CIDADE 0 to CIDADE 4 and the
# neighbourhoods BAIRRO 0 to BAIRRO 5.
customers=130 cities=17 neighbourhoods=23 known_customers=20
city_of() { echo "CIDADE $(($1 % cities))"; }
uf_of() { if (($1 % cities % 2)); then echo MG; else echo SP; fi; }
neighbourhood_of() { echo "BAIRRO $(($1 % neighbourhoods))"; }
cpf_of() { printf '%03d.111.222-33' "$1"; }

fresh_database() {
  empty_database
  local c i
  {
    for ((i = 0; i < 5; i++)); do
      echo "INSERT INTO cidade(nome, uf) VALUES ('CIDADE $i', '$(uf_of "$i")');"
    done
    for ((i = 0; i < 6; i++)); do echo "INSERT INTO bairro(nome) VALUES ('BAIRRO $i');"; done
    for ((c = 0; c < known_customers; c++)); do
      echo "INSERT INTO cliente(cpf, razao, cidade, bairro) VALUES ('$(cpf_of "$c")', 'CLIENTE $c', 1, 1);"
    done
  } | sql erp
}

# Order n (1 to 300): feed code 5000+n, customer (7n mod 130), 2 + n mod 5
# items, 1 + n mod 3 instalments.
customer_of_order() { echo $((n * 7 % customers)); }
items_of() { echo $((2 + $1 % 5)); }
instalments_of() { echo $((1 + $1 % 3)); }
orders=300

write_feed() {  # write_feed FILE
  local n c k
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<pedidos>'
    for ((n = 1; n <= orders; n++)); do
      c=$(customer_of_order)
      printf '<pedido><Codigo>%d</Codigo><Data>2026-12-01</Data><Valor>150.50</Valor>' $((5000 + n))
      printf '<ValorFrete>10.50</ValorFrete><FormaPagamento>3</FormaPagamento><Condicao>2</Condicao>'
      printf '<Tabela_Preco>1</Tabela_Preco><QtdeParcelas>%d</QtdeParcelas>' "$(instalments_of $n)"
      printf '<Cliente><CPF>%s</CPF><Nome>Cliente %d</Nome><Endereco>Rua %d</Endereco>' "$(cpf_of "$c")" "$c" "$c"
      printf '<Numero>s/n</Numero><Email>c%d@exemplo.com.br</Email><Telefone>1</Telefone>' "$c"
      printf '<Celular>2</Celular><Sexo>2</Sexo><Cidade>Cidade %d</Cidade><UF>%s</UF>' $((c % cities)) "$(uf_of "$c")"
      printf '<Bairro>Bairro %d</Bairro></Cliente><Itens>' $((c % neighbourhoods))
      for ((k = 1; k <= $(items_of $n); k++)); do
        printf '<Item><CodProduto>%d</CodProduto><Codigo>%d</Codigo><Quantidade>2</Quantidade>' $((100 + k)) "$k"
        printf '<ValorUnitario>10.25</ValorUnitario><ValorTotal>20.5</ValorTotal></Item>'
      done
      printf '</Itens><Parcelas>'
      for ((k = 1; k <= $(instalments_of $n); k++)); do
        printf '<Parcela><Numero>%d</Numero><Valor>50</Valor><Vencimento>2027-0%d-01</Vencimento></Parcela>' "$k" "$k"
      done
      printf '</Parcelas></pedido>\n'
    done
    echo '</pedidos>'
  } >"$1"
}

# Checks that the ERP holds every order of the feed exactly once, with all of
# its items and instalments and the right customer, and no customer, city or
# neighbourhood beyond those the feed needs.
verify_erp() {
  local n c expected actual
  expected=$(for ((n = 1; n <= orders; n++)); do
    printf '%d\t%s\t%d\t%d\n' $((5000 + n)) "$(cpf_of "$(customer_of_order)")" "$(items_of $n)" "$(instalments_of $n)"
  done)
  actual=$(sql erp -e "SELECT p.id_integracao, c.cpf,
      (SELECT COUNT(*) FROM items_pedido i WHERE i.pedido = p.codigo),
      (SELECT COUNT(*) FROM parcelas_pedido x WHERE x.pedido = p.codigo)
    FROM pedido p LEFT JOIN cliente c ON c.codigo = p.cliente ORDER BY p.id_integracao, p.codigo")
  diff <(echo "$expected") <(echo "$actual") >"$work/orders.diff" ||
    fail "orders differ from the feed (expected < > found):
$(head -n 20 "$work/orders.diff")"
  [ "$(sql erp -e "SELECT COUNT(*) FROM items_pedido WHERE pedido NOT IN (SELECT codigo FROM pedido)")" = 0 ] ||
    fail "items without an order"
  [ "$(sql erp -e "SELECT COUNT(*) FROM parcelas_pedido WHERE pedido NOT IN (SELECT codigo FROM pedido)")" = 0 ] ||
    fail "instalments without an order"

  # Customers: the known ones plus one per new CPF of the feed; cities and
  # neighbourhoods: the known ones plus those of the new customers.
  declare -A cpfs=() new_cities=() new_neighbourhoods=()
  for ((n = 1; n <= orders; n++)); do
    c=$(customer_of_order)
    cpfs[$c]=1
    if ((c >= known_customers)); then
      new_cities["$(city_of "$c")/$(uf_of "$c")"]=1
      new_neighbourhoods["$(neighbourhood_of "$c")"]=1
    fi
  done
  for ((c = 0; c < 5; c++)); do new_cities["CIDADE $c/$(uf_of "$c")"]=1; done
  for ((c = 0; c < 6; c++)); do new_neighbourhoods["BAIRRO $c"]=1; done
  local known=$known_customers
  for c in "${!cpfs[@]}"; do ((c < known_customers)) || known=$((known + 1)); done
  [ "$(sql erp -e "SELECT COUNT(*) FROM cliente")" = "$known" ] ||
    fail "customers: $(sql erp -e "SELECT COUNT(*) FROM cliente"), expected $known"
  [ "$(sql erp -e "SELECT COUNT(DISTINCT cpf) FROM cliente")" = "$known" ] || fail "a customer twice"
  [ "$(sql erp -e "SELECT COUNT(*) FROM cidade")" = "${#new_cities[@]}" ] ||
    fail "cities: $(sql erp -e "SELECT COUNT(*) FROM cidade"), expected ${#new_cities[@]}"
  [ "$(sql erp -e "SELECT COUNT(*) FROM bairro")" = "${#new_neighbourhoods[@]}" ] ||
    fail "neighbourhoods: $(sql erp -e "SELECT COUNT(*) FROM bairro"), expected ${#new_neighbourhoods[@]}"
}
