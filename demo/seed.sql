-- What the ERP holds before the demo: a few cities, neighbourhoods and
-- customers, and one web order (2005) that was imported earlier. Names are
-- stored as the importer writes them: letters a to z upper-cased.
INSERT INTO cidade (codigo, nome, uf, sigla, empresa) VALUES
  (1, 'SãO PAULO', 'SP', '', 1),
  (2, 'RIBEIRãO PRETO', 'SP', '', 1),
  (3, 'CAMPINAS', 'SP', '', 1),
  (4, 'BELO HORIZONTE', 'MG', '', 1);

INSERT INTO bairro (codigo, nome, empresa) VALUES
  (1, 'CENTRO', 1),
  (2, 'VILA MARIANA', 1),
  (3, 'JARDIM PAULISTA', 1),
  (4, 'SAVASSI', 1);

INSERT INTO cliente (codigo, data, empresa, ativo, opcao, criador, usuario, razao, fantasia,
                     tipo, cpf, endereco, numero, bairro, cidade, fone1, fone2, fax, email,
                     sexo, consum_final) VALUES
  (101, '12/01/2023', 1, 'S', 'CLIENTE', 46, 46, 'MARIA DA CONCEIçãO SOUZA',
   'MARIA DA CONCEIçãO SOUZA', 1, '111.444.777-35', 'RUA DOMINGOS DE MORAIS', '1200', 2, 1,
   '(11) 3322-1100', '(11) 3322-1100', '(11) 99876-5432', 'maria.souza@exemplo.com.br', 'F', 'N'),
  (102, '03/05/2023', 1, 'S', 'CLIENTE', 46, 46, 'JOSé ARAúJO FILHO', 'JOSé ARAúJO FILHO', 1,
   '529.982.247-25', 'AVENIDA GETúLIO VARGAS', '45', 4, 4, '(31) 3221-0099', '(31) 3221-0099',
   '(31) 98765-1234', 'jose.araujo@exemplo.com.br', 'M', 'N');

INSERT INTO pedido (codigo, cliente, empresa, data, status, setor, usuario, realizado,
                    id_integracao, evento, impresso, nota, forma_pagto, condicao, subtotal,
                    total, desconto, frete, boleto, soma, data_entrega, hora_entrega,
                    tabela_preco, quant_parcela, liberado, historico, ciffob, perccomissao,
                    tipomovimento, alterando, geroucomissao) VALUES
  (501, 102, 1, '02/03/2024', 'A', 1, 46, 46, 2005, 2005, 'N', 2, 1, 1, 89.90, 89.90, 0, 0, 0,
   89.90, '02/03/2024', '2024-03-02 09:15:00', 1, 1, 'N', 1, 2, 100, 1, 'N', 'N');
INSERT INTO items_pedido (pedido, produto, data, item, tipo, quantidade, valor, desconto, total,
                          empresa, custo) VALUES
  (501, 7001, '2024-03-02 09:15:00', 1, 'S', 1, 89.90, 0, 89.90, 1, 0);
INSERT INTO parcelas_pedido (pedido, parcela, valor, vencimento) VALUES
  (501, 1, 89.90, '02/04/2024');
