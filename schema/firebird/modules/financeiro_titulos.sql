-- Receivable, advance, card and pre-dated cheque titles written by the
-- finance integration of billing operations, and what their rules read.

-- A finance title: the operation and invoice it comes from, who and how it
-- is charged, its withheld contributions, the cash-regime reference, the
-- cheque and card data and the accounting cross reference.
ALTER TABLE FIN_TITULO
    ADD FATOPERACAO                 INTEGER,
    ADD TIPO_COBRANCA               VARCHAR(5),
    ADD AUTORIZACAO                 CHAR(1),
    ADD RG_GARANTIA                 VARCHAR(20),
    ADD REVENDA_COMPROMISSO         INTEGER,
    ADD DEPARTAMENTO                INTEGER,
    ADD USUARIO                     INTEGER,
    ADD IMPRESSAO                   CHAR(1),
    ADD DTA_EMISSAO                 DATE,
    ADD DTA_CONTABIL                DATE,
    ADD HISTORICO                   VARCHAR(2000),
    ADD BANCO                       INTEGER,
    ADD VAL_PIS                     NUMERIC(15,2),
    ADD VAL_COFINS                  NUMERIC(15,2),
    ADD VAL_CSLL                    NUMERIC(15,2),
    ADD DTA_ULTIMA_ALTERACAO        TIMESTAMP,
    ADD TAXA_COBRANCA               NUMERIC(15,2),
    ADD ORIGEM                      INTEGER,
    ADD BASE_PCC                    NUMERIC(15,2),
    ADD CONTRA_APRESENTACAO         CHAR(1),
    ADD CONDICAO                    INTEGER,
    ADD IDENTIFICACAO               VARCHAR(20),
    ADD NRO_PAC                     VARCHAR(20),
    ADD DES_PAGAMENTO               VARCHAR(60),
    ADD TAXA_ADMINISTRADORA         NUMERIC(15,2),
    ADD CONTADOR_OPERACAO_CONDICAO  INTEGER,
    ADD VAL_BASE_PISCOFINS_ST       NUMERIC(15,2),
    ADD VAL_PIS_ST                  NUMERIC(15,2),
    ADD VAL_COFINS_ST               NUMERIC(15,2),
    ADD VAL_BASE_CSLL               NUMERIC(15,2),
    ADD VAL_PECAS                   NUMERIC(15,2),
    ADD VAL_SERVICOS                NUMERIC(15,2),
    ADD CONTATO_SERVIU_BASE_PCC     INTEGER,
    ADD TIPO_ITEM                   CHAR(1),
    ADD SOLICITACAO_SERVICO         VARCHAR(200),
    ADD CATEGORIA                   VARCHAR(10),
    ADD DTA_VENCIMENTO_REAGENDADO   DATE,
    ADD PREVISAO                    CHAR(1),
    ADD CONDICAO_PAGAMENTO          INTEGER,
    ADD REVENDA_REFCRUZADA          INTEGER,
    ADD REFCRUZADA                  INTEGER,
    ADD ENVIADO_CUSTODIA            INTEGER,
    ADD PROPRIETARIO_CHEQUE         VARCHAR(60),
    ADD BANCO_FAVORECIDO            INTEGER,
    ADD AGENCIA_FAVORECIDO          VARCHAR(10),
    ADD CONTA_FAVORECIDO            VARCHAR(20),
    ADD CODIGO_CMC7_CHEQUE          VARCHAR(40),
    ADD UF_COMPENSACAO              CHAR(2),
    ADD PRACA_COMPENSACAO           VARCHAR(10),
    ADD NUMERO_LOTE_CARTAO          VARCHAR(20),
    ADD NSU                         VARCHAR(20),
    ADD NUMERO_AUTORIZACAO_CARTAO   VARCHAR(20),
    ADD VAL_TAXA_ADMINISTRATIVA     NUMERIC(15,2);

-- A payment of a title: its number, date, amounts and where it was made.
ALTER TABLE FIN_TITULO_PAGAMENTO
    ADD NRO_PAGAMENTO               INTEGER,
    ADD TIPO_COBRANCA               VARCHAR(5),
    ADD DEPARTAMENTO                INTEGER,
    ADD DTA_PAGAMENTO               DATE,
    ADD DTA_CONTABIL                DATE,
    ADD VAL_ACRESCIMO               NUMERIC(15,2),
    ADD VAL_DESCONTO                NUMERIC(15,2),
    ADD VAL_MULTA                   NUMERIC(15,2),
    ADD VAL_HOLD_BACK               NUMERIC(15,2),
    ADD VAL_CONTRIBUICAO            NUMERIC(15,2),
    ADD VAL_FLOOR_PLAN              NUMERIC(15,2),
    ADD VAL_BONUS                   NUMERIC(15,2),
    ADD REVENDA_PAGAMENTO           INTEGER,
    ADD OPERACAO                    INTEGER,
    ADD USUARIO                     INTEGER,
    ADD REVENDA_REFCRUZADA          INTEGER,
    ADD REFCRUZADA                  INTEGER;

-- Collection fee: charged by the department and to the customer when both
-- say so, at the bank's rate.
ALTER TABLE GER_DEPARTAMENTO ADD COBRA_TAXA CHAR(1);
ALTER TABLE FAT_CLIENTE ADD COBRA_TAXA CHAR(1);
ALTER TABLE FIN_BANCO ADD TAXA_COBRANCA NUMERIC(15,2);

-- Contributions withheld on a cash basis by the branch.
ALTER TABLE GER_REVENDA ADD PCC_REGIME_CAIXA CHAR(1);

-- Warranty registration of a service order; vehicle category.
ALTER TABLE OFI_ORDEM_SERVICO ADD RG_GARANTIA VARCHAR(20);
ALTER TABLE VEI_VEICULO ADD CATEGORIA_VEICULO VARCHAR(10);

-- Financed (CDC) sales: whom the titles are made out to.
ALTER TABLE VEI_PARAMETRO ADD FATURAMENTO_CDC CHAR(1);

-- Cash-regime reference of an instalment: the contribution bases and values
-- of the parts and services it pays and the titles summed into it.
CREATE TABLE FIN_REF_REGIME_CAIXA (
    EMPRESA                INTEGER NOT NULL,
    REVENDA                INTEGER NOT NULL,
    CONTATO                INTEGER NOT NULL,
    CLIENTE                NUMERIC(15,0) NOT NULL,
    NRO_OS                 INTEGER NOT NULL,
    TIPO                   VARCHAR(5) NOT NULL,
    COND_PAGTO             INTEGER NOT NULL,
    PARCELA                INTEGER NOT NULL,
    VAL_BASE_PISCOFINS_ST  NUMERIC(15,2),
    VAL_PIS_ST             NUMERIC(15,2),
    VAL_COFINS_ST          NUMERIC(15,2),
    VAL_BASE_CSLL          NUMERIC(15,2),
    VAL_CSLL               NUMERIC(15,2),
    VAL_PECAS              NUMERIC(15,2),
    VAL_SERVICOS           NUMERIC(15,2),
    TITULOS_SOMADOS        VARCHAR(2000),
    CONSTRAINT PK_FIN_REF_REGIME_CAIXA PRIMARY KEY (EMPRESA, REVENDA, CONTATO, CLIENTE, NRO_OS, TIPO, COND_PAGTO, PARCELA)
);

-- Parts e-commerce orders, the branch's gift-payment customer and the
-- marketplace's payment conditions.
CREATE TABLE PEC_PEDIDO_ECOMMERCE (
    EMPRESA  INTEGER NOT NULL,
    REVENDA  INTEGER NOT NULL,
    CONTATO  INTEGER NOT NULL,
    CANAL    VARCHAR(20),
    CONSTRAINT PK_PEC_PEDIDO_ECOMMERCE PRIMARY KEY (EMPRESA, REVENDA, CONTATO)
);
ALTER TABLE PEC_PARAMETRO ADD CLIENTE_PGTO_VESKIO NUMERIC(15,0);
CREATE TABLE PEC_PAGTO_VESKIO (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    CONDICAO_VESKIO  VARCHAR(40) NOT NULL,
    CONDICAO         INTEGER,
    CONSTRAINT PK_PEC_PAGTO_VESKIO PRIMARY KEY (EMPRESA, REVENDA, CONDICAO_VESKIO)
);

-- Card payments made by QR code at the counter.
CREATE TABLE FAT_PAGTO_QRVESK_ITEM (
    EMPRESA              INTEGER NOT NULL,
    REVENDA              INTEGER NOT NULL,
    CONTATO              INTEGER NOT NULL,
    ITEM                 INTEGER NOT NULL,
    VALOR                NUMERIC(15,2),
    BANCO                INTEGER,
    CONDICAO             INTEGER,
    TAXA_ADMINISTRADORA  NUMERIC(15,4),
    CONSTRAINT PK_FAT_PAGTO_QRVESK_ITEM PRIMARY KEY (EMPRESA, REVENDA, CONTATO, ITEM)
);
