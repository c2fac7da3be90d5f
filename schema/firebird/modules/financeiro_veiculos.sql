-- Vehicle-sale titles and the advances given back when a vehicle invoice is
-- cancelled: the costing-formula lines that become titles, the values and
-- parties of a vehicle's costing lines, the vehicle data the titles and the
-- bonus lookup read, and the postings of a finance title.

-- A formula line's title: "P" payable / "R" receivable, forecast flag, due
-- rule ("S" next month, "C" same month, "R" the vehicle's reference date,
-- else days), party, finance origin, value kind ("H" historical, "P"
-- present), incidence ("U" bonus, "(" reserve fund), one title per bonus
-- group, whether a return takes the title off, bonus group, reference,
-- titles of negative values, the transaction kind ("E"/"S") it applies to,
-- and the line's type and status.
ALTER TABLE VEI_FORMULA_LINHA
    ADD GERAR_TITULO                 CHAR(1),
    ADD PREVISAO                     VARCHAR(10),
    ADD TIPO_VECTO                   CHAR(1),
    ADD DIAS_VECTO                   INTEGER,
    ADD CLIENTE                      NUMERIC(15,0),
    ADD ORIGEM                       INTEGER,
    ADD TIPO_VALOR                   CHAR(1),
    ADD INCIDENCIA                   VARCHAR(5),
    ADD TITULO_INDIVIDUAL_BONUS      CHAR(1),
    ADD EXCLUI_TITULO_NA_DEVOLUCAO   CHAR(1),
    ADD GRUPO_BONUS                  VARCHAR(20),
    ADD REFERENCIA                   VARCHAR(20),
    ADD GERAR_TITULO_VALOR_NEGATIVO  CHAR(1),
    ADD TIPO_TRANSACAO               CHAR(1),
    ADD TIPO                         CHAR(1),
    ADD STATUS                       CHAR(1);

-- A costing line's historical value and its own party (0 or null: none).
ALTER TABLE VEI_VEICULO_CUSTEIO
    ADD VAL_HISTORICO                NUMERIC(15,2),
    ADD CLIENTE_FI                   NUMERIC(15,0);

-- A vehicle's costing formula, department and direct-sale invoice number.
ALTER TABLE VEI_VEICULO
    ADD FORMULA                      INTEGER,
    ADD DEPARTAMENTO                 INTEGER,
    ADD NUMERO_NOTA_VENDA_DIRETA     INTEGER;

-- The package and doors of a tracked vehicle (bonus lookup).
ALTER TABLE OFI_FICHA_SEGUIMENTO
    ADD PACOTE                       VARCHAR(20),
    ADD PORTAS                       INTEGER;

-- The reserve fund of a vehicle invoice.
ALTER TABLE FAT_MOVIMENTO_CAPA
    ADD VAL_FUNDO_RESERVA            NUMERIC(15,2);

-- A posting's document (the title number), origin ("T" finance title) and value.
ALTER TABLE CTB_LANCAMENTO
    ADD DOCUMENTO                    INTEGER,
    ADD ORIGEM                       CHAR(1),
    ADD VAL_LANCAMENTO               NUMERIC(15,2);
