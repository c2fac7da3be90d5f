-- ICMS-ST guide payables of an invoice and the finance rules of vehicle
-- invoices: the new vehicle's entry-note payable index, the bank-guarantee
-- payable's due date and the due dates (or commercialisation-policy
-- instalments) of the entry-note payables of a sold new vehicle.

-- The branch's switches: ICMS-ST guide titles (condition and origin of the
-- entry and outgoing kinds, transfers); the bank-guarantee due date; the
-- default index of a new vehicle's payable; the entry-note payables of a
-- sold new vehicle (days, kind of days, policy, grace).
ALTER TABLE FIN_PARAMETRO
    ADD CALCGERA_TIT_ICMSST_NAO_DESTAC CHAR(1),
    ADD COND_PAGTO_ICMSST_DF_GNRE      INTEGER,
    ADD ORIGEM_ICMSST_DF_GNRE          INTEGER,
    ADD COND_PAGTO_ICMSST_ND_GNRE      INTEGER,
    ADD ORIGEM_PAGTO_ICMSST_ND_GNRE    INTEGER,
    ADD GERA_TITULO_TRANSF_ICMS_ST     CHAR(1),
    ADD DIAS_VENCTO_VEICULO_GARANTIA   INTEGER,
    ADD INDICE                         INTEGER,
    ADD TIPO_INDICE                    VARCHAR(5),
    ADD DIAS_VENCIMENTO_VEICULO        INTEGER,
    ADD TIPO_DIAS_VENCIMENTO           CHAR(1),
    ADD POLITICA_COMERCIALIZACAO       INTEGER,
    ADD DIAS_CARENCIA                  INTEGER;

-- The supplier (customer code) of a state's ICMS-ST guide titles.
ALTER TABLE GER_ESTADO
    ADD FORNEC_TIT_ICMSST_NAO_DECLAR   NUMERIC(15,0);

-- A payable's financial index and index type, and the tax-guide data a
-- payable carries (kept with it when a policy replaces it).
ALTER TABLE FIN_TITULO
    ADD INDICE                         INTEGER,
    ADD TIPO_INDICE                    VARCHAR(5),
    ADD DIG_AGENCIA_FAVORECIDO         VARCHAR(2),
    ADD CODIGO_RECEITA_TRIBUTO         VARCHAR(10),
    ADD MES_ANO_COMPETENCIA            VARCHAR(7),
    ADD VAL_PREVISTO_PAGTO_INSS        NUMERIC(15,2),
    ADD VAL_OUTRAS_ENTIDADES           NUMERIC(15,2),
    ADD ATUALIZACAO_MONETARIA          NUMERIC(15,2),
    ADD PERIODO_APURACAO               DATE,
    ADD NUMERO_REFERENCIA              VARCHAR(30),
    ADD VAL_RECEITA_BRUTA_ACUM         NUMERIC(15,2),
    ADD PERC_RECEITA_BRUTA_ACUM        NUMERIC(15,2),
    ADD ANO_BASE                       INTEGER,
    ADD RENAVAM                        VARCHAR(20),
    ADD UF_PLACA                       CHAR(2),
    ADD CODIGO_MUNICIPIO               INTEGER,
    ADD PLACA_VEICULO                  VARCHAR(10),
    ADD OPCAO_PAGAMENTO                INTEGER,
    ADD OPCAO_RETIRADA_CRVL            INTEGER;

-- A vehicle's commercialisation type and the date the automaker invoiced it.
ALTER TABLE VEI_VEICULO
    ADD TIPO_COMERCIALIZACAO           INTEGER,
    ADD DTA_FAT_FABRICA                DATE;

-- Commercialisation types: the index of the entry-note payable and the
-- rule of its due date when the vehicle is sold.
CREATE TABLE VEI_TIPO_COMERCIALIZACAO (
    EMPRESA                   INTEGER NOT NULL,
    TIPO_COMERCIALIZACAO      INTEGER NOT NULL,
    INDICE                    INTEGER,
    TIPO_INDICE               VARCHAR(5),
    ORIGEM                    VARCHAR(200),
    DIAS_VENCIMENTO_VEICULO   INTEGER,
    TIPO_DIAS_VENCIMENTO      CHAR(1),
    POLITICA_COMERCIALIZACAO  INTEGER,
    DIAS_CARENCIA             INTEGER,
    CONSTRAINT PK_VEI_TIPO_COMERCIALIZACAO PRIMARY KEY (EMPRESA, TIPO_COMERCIALIZACAO)
);

-- A vehicle held under a bank guarantee: the operation whose payables the
-- guarantee created and the bank that gave it.
CREATE TABLE VEI_GARANTIA_BANCARIA (
    EMPRESA    INTEGER NOT NULL,
    REVENDA    INTEGER NOT NULL,
    VEICULO    VARCHAR(20) NOT NULL,
    OPERACAO   INTEGER,
    BANCO      INTEGER,
    CONSTRAINT PK_VEI_GARANTIA_BANCARIA PRIMARY KEY (EMPRESA, REVENDA, VEICULO)
);

-- The days after the sale a bank grants on the payables of the vehicles it
-- guarantees.
ALTER TABLE FIN_BANCO
    ADD DIAS_VENCTO_APOS_VENDA         INTEGER;

-- Commercialisation policies: the payment condition for each band of days
-- a vehicle stayed in stock, and the title origins a policy covers.
CREATE TABLE FIN_POLITICA_DIAS (
    EMPRESA                   INTEGER NOT NULL,
    REVENDA                   INTEGER NOT NULL,
    POLITICA_COMERCIALIZACAO  INTEGER NOT NULL,
    DIAS_INICIO               INTEGER NOT NULL,
    DIAS_FIM                  INTEGER NOT NULL,
    CONDICAO_PAGAMENTO        INTEGER,
    CONSTRAINT PK_FIN_POLITICA_DIAS PRIMARY KEY (EMPRESA, REVENDA, POLITICA_COMERCIALIZACAO, DIAS_INICIO)
);

CREATE TABLE FIN_POLITICA_ORIGEM (
    EMPRESA                   INTEGER NOT NULL,
    REVENDA                   INTEGER NOT NULL,
    ORIGEM                    INTEGER NOT NULL,
    POLITICA_COMERCIALIZACAO  INTEGER NOT NULL,
    CONSTRAINT PK_FIN_POLITICA_ORIGEM PRIMARY KEY (EMPRESA, REVENDA, ORIGEM, POLITICA_COMERCIALIZACAO)
);

-- A payable replaced by a policy's instalments is kept whole: how it was
-- charged, its dates, history, who forecast it and its tax-guide data.
ALTER TABLE FIN_TITULO_ORIGEM
    ADD TIPO_COBRANCA              VARCHAR(5),
    ADD DEPARTAMENTO               INTEGER,
    ADD BANCO                      INTEGER,
    ADD USUARIO                    INTEGER,
    ADD ORIGEM                     INTEGER,
    ADD DTA_EMISSAO                DATE,
    ADD DTA_VENCIMENTO             DATE,
    ADD DTA_CONTABIL               DATE,
    ADD PAGAR_RECEBER              CHAR(1),
    ADD AUTORIZACAO                CHAR(1),
    ADD HISTORICO                  VARCHAR(200),
    ADD STATUS                     VARCHAR(2),
    ADD USUARIO_PREVISAO           INTEGER,
    ADD DIG_AGENCIA_FAVORECIDO     VARCHAR(2),
    ADD CODIGO_RECEITA_TRIBUTO     VARCHAR(10),
    ADD MES_ANO_COMPETENCIA        VARCHAR(7),
    ADD VAL_PREVISTO_PAGTO_INSS    NUMERIC(15,2),
    ADD VAL_OUTRAS_ENTIDADES       NUMERIC(15,2),
    ADD ATUALIZACAO_MONETARIA      NUMERIC(15,2),
    ADD PERIODO_APURACAO           DATE,
    ADD NUMERO_REFERENCIA          VARCHAR(30),
    ADD VAL_RECEITA_BRUTA_ACUM     NUMERIC(15,2),
    ADD PERC_RECEITA_BRUTA_ACUM    NUMERIC(15,2),
    ADD ANO_BASE                   INTEGER,
    ADD RENAVAM                    VARCHAR(20),
    ADD UF_PLACA                   CHAR(2),
    ADD CODIGO_MUNICIPIO           INTEGER,
    ADD PLACA_VEICULO              VARCHAR(10),
    ADD OPCAO_PAGAMENTO            INTEGER,
    ADD OPCAO_RETIRADA_CRVL        INTEGER,
    ADD REVENDA_COMPROMISSO        INTEGER;
