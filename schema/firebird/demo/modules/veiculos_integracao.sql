-- The fiscal cross-references of the demo's vehicle sales: an issued sale
-- writes on the vehicle the stock situation its cross-reference gives, found
-- by branch, transaction type, the customer's category and state and the
-- vehicle's tax code. Every vehicle-sale type of company 1 ('V31', 'V49',
-- 'V58') in both branches gets one for each customer category (0 for a
-- customer without one), each state of the demo (those with tax rates, the
-- branches' and the one each customer is invoiced in: the billing state when
-- the customer is mailed there, else the delivery state, empty for a customer
-- without one) and each tax code of its vehicles (0 for a vehicle without
-- one): a sold vehicle goes to the situation "Vendido" (39).
-- The operation code and the destination tax code stay empty, so the
-- transaction type's own codes still apply to the invoice.
INSERT INTO FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, CATEGORIA, CODIGO_TRIBUTACAO, TIPO_TRANSACAO, UF,
                                   CODIGO_TRIBUTACAO_ORI, SITUACAO)
SELECT R.EMPRESA, R.REVENDA, C.CATEGORIA, V.CODIGO, T.TIPO_TRANSACAO, E.UF, V.CODIGO, 39
FROM GER_REVENDA R
JOIN FAT_TIPO_TRANSACAO T ON T.EMPRESA = R.EMPRESA AND T.TIPO_TRANSACAO IN ('V31', 'V49', 'V58')
CROSS JOIN (SELECT 0 AS CATEGORIA FROM RDB$DATABASE
            UNION SELECT CATEGORIA FROM FAT_CATEGORIA_CLIENTE) C
CROSS JOIN (SELECT UF FROM GER_ESTADO
            UNION SELECT UF FROM GER_REVENDA WHERE UF IS NOT NULL
            UNION SELECT COALESCE(CASE ENDERECO_MALA WHEN 2 THEN UF_COBRANCA ELSE UF_ENTREGA END, '')
                  FROM FAT_CLIENTE) E
CROSS JOIN (SELECT 0 AS CODIGO FROM RDB$DATABASE
            UNION SELECT TRIBUTA_VEICULO FROM VEI_VEICULO WHERE EMPRESA = 1 AND TRIBUTA_VEICULO IS NOT NULL) V
WHERE R.EMPRESA = 1;
