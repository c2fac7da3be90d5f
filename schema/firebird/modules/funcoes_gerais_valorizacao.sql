-- Invoice-item valuation and the weighted moving average of stock taxes of
-- the general-functions module: the item, branch-stock, category and CFOP
-- columns the valuation reads, the invoice columns and the opening stock the
-- moving average reads, and the table it writes.

-- Parts: IPI rate, bonus tax code, category, economic lot, supplier,
-- original-part flag ('S') and the PIS rate of imports.
ALTER TABLE PEC_ITEM_ESTOQUE
    ADD ALIQUOTA_IPI             NUMERIC(7,4),
    ADD CODIGO_TRIBUTACAO_BONIF  INTEGER,
    ADD CATEGORIA                INTEGER,
    ADD LOTE_ECONOMICO           VARCHAR(10),
    ADD FORNECEDOR               NUMERIC(15,0),
    ADD ITEM_DE_FABRICA          CHAR(1),
    ADD PCT_PIS_IMPORTA          NUMERIC(7,4);

-- Branch stock: the retained ICMS base and the stock value without it (both
-- for the whole accounting quantity), the item's ST margin and its location.
ALTER TABLE PEC_ITEM_REVENDA
    ADD BASE_ICMS_RETIDO         NUMERIC(15,2),
    ADD VAL_ESTOQUE_SEM_ICMSRET  NUMERIC(15,2),
    ADD PCT_MARGEM_LUCRO         NUMERIC(9,4),
    ADD LOCACAO_ZONA             VARCHAR(10),
    ADD LOCACAO_RUA              VARCHAR(10),
    ADD LOCACAO_ESTANTE          VARCHAR(10),
    ADD LOCACAO_PRATELEIRA       VARCHAR(10),
    ADD LOCACAO_NUMERO           VARCHAR(10);

-- Part categories of a company with their ST margin.
CREATE TABLE PEC_CATEGORIA (
    EMPRESA           INTEGER NOT NULL,
    CATEGORIA         INTEGER NOT NULL,
    DES_CATEGORIA     VARCHAR(60),
    PCT_MARGEM_LUCRO  NUMERIC(9,4),
    CONSTRAINT PK_PEC_CATEGORIA PRIMARY KEY (EMPRESA, CATEGORIA)
);

-- CFOP: whether retained ICMS adds to the invoice (in general, for items
-- bought with ST, for individuals), the ST rate, ST on the gross value, and
-- the poverty-fund rate.
ALTER TABLE FAT_CODFISCAL_OPERACAO
    ADD SOMA_ICMS_RETIDO_NOTA     CHAR(1) DEFAULT 'N',
    ADD SOMA_ICMS_RETIDO_NOTA_DE  CHAR(1) DEFAULT 'N',
    ADD SOMA_ICMS_RETIDO_NOTA_PF  CHAR(1) DEFAULT 'N',
    ADD ICMS_RETIDO               NUMERIC(7,4),
    ADD CALCULAR_ICMS_ST_BRUTO    CHAR(1) DEFAULT 'N',
    ADD PCT_FECOP                 NUMERIC(7,4);

-- Transaction types: the subtype ('T' transfer, 'A' adjustment, 'N'
-- normal, 'D' return, ...).
ALTER TABLE FAT_TIPO_TRANSACAO ADD SUBTIPO_TRANSACAO CHAR(1);

-- Invoices: date of entry or exit, the fiscal operation and, for a return,
-- the operation it returns.
ALTER TABLE FAT_MOVIMENTO_CAPA
    ADD DTA_ENTRADA_SAIDA     DATE,
    ADD FATOPERACAO           INTEGER,
    ADD FATOPERACAO_ORIGINAL  INTEGER;

-- Invoice items: quantity, own ICMS and the ST amounts of the item (on the
-- invoice, to be paid, and of the last purchase) with their bases.
ALTER TABLE FAT_MOVIMENTO_ITEM
    ADD QUANTIDADE                NUMERIC(15,4),
    ADD VAL_ICMS                  NUMERIC(15,2),
    ADD VALOR_ICMS_AUX_OUTROS     NUMERIC(15,2),
    ADD VAL_ICMS_ULT_COMPRA       NUMERIC(15,2),
    ADD VAL_ICMS_RETIDO           NUMERIC(15,2),
    ADD VAL_BASE_ICM_RETIDO       NUMERIC(15,2),
    ADD VALOR_ICMSRET_ARECOLHER   NUMERIC(15,2),
    ADD BASE_ICMSRET_ARECOLHER    NUMERIC(15,2),
    ADD VAL_ICMS_RET_ULT_COMPRA   NUMERIC(15,2),
    ADD BASE_ICMS_RET_ULT_COMPRA  NUMERIC(15,2),
    ADD VAL_FCP_ST                NUMERIC(15,2);

-- Opening stock of an item per branch, year and month.
CREATE TABLE PEC_ESTOQUEINICIAL (
    EMPRESA       INTEGER NOT NULL,
    REVENDA       INTEGER NOT NULL,
    ITEM_ESTOQUE  INTEGER NOT NULL,
    ANO           INTEGER NOT NULL,
    MES           INTEGER NOT NULL,
    QTD_CONTABIL  NUMERIC(15,4) DEFAULT 0,
    CONSTRAINT PK_PEC_ESTOQUEINICIAL PRIMARY KEY (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES)
);

-- Weighted moving average of the unit taxes of the stock, per part and day
-- of movement (the digital tax books of the states that ask for it).
CREATE TABLE EFD_MEDIA_MOVEL_PONDERADA (
    EMPRESA                      INTEGER NOT NULL,
    REVENDA                      INTEGER NOT NULL,
    ITEM_ESTOQUE                 INTEGER NOT NULL,
    DTA_OPERACAO                 DATE NOT NULL,
    VL_UNIT_ICMS_OP_ESTOQUE      NUMERIC(15,2),
    VL_UNIT_ICMS_ST_ESTOQUE      NUMERIC(15,2),
    VL_BASE_ICMS_ST_ESTOQUE      NUMERIC(15,2),
    HISTORICO                    VARCHAR(400),
    VL_UNIT_FCP_ICMS_ST_ESTOQUE  NUMERIC(15,2),
    CONSTRAINT PK_EFD_MEDIA_MOVEL_PONDERADA PRIMARY KEY (EMPRESA, REVENDA, ITEM_ESTOQUE, DTA_OPERACAO)
);
