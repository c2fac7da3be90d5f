-- Parts costs and prices, discounts, promotions and substitute parts,
-- two-taxation stock balances, invoice forms and numbers, and the last
-- purchase invoice of a product (general-services module).

-- Parts: cash price, and whether the part admits discounts ("D"),
-- surcharges ("A"), neither ("N") or both (empty).
ALTER TABLE PEC_ITEM_ESTOQUE
    ADD PRECO_A_VISTA       NUMERIC(15,2),
    ADD ACRESCIMO_DESCONTO  CHAR(1);

-- The part's ABC/XYZ classes in the branch.
ALTER TABLE PEC_ITEM_REVENDA
    ADD CLASS_ABC  CHAR(1),
    ADD CLASS_XYZ  CHAR(1);

-- Supplier's loyalty percentage (the adjustment factors FAT_AJUSTE_BA/SP of
-- the loyalty cost are numbers written as text; the general library reads
-- "S"/"N" there).
ALTER TABLE FOR_PARAMETRO ADD PERC_FIDELIDADE NUMERIC(9,4);

-- Mark-up price switch with the departments that use it, and the economic-lot
-- discount rule.
ALTER TABLE PEC_PARAMETRO
    ADD USA_PRECO_MARKUP           CHAR(1),
    ADD DEPTOS_USAM_PRECO_MARCKUP  VARCHAR(200),
    ADD CONSISTE_DESC_LOTE         CHAR(1);

-- Transaction types: how the cost price is valued ("M" average cost) and
-- its surcharges.
ALTER TABLE FAT_TIPO_TRANSACAO
    ADD VALORIZACAO                    CHAR(1),
    ADD PCT_ACRESC_CUSTO_MED           NUMERIC(9,4),
    ADD PCT_ACRE_CUSMED_PISCOF         NUMERIC(9,4),
    ADD APLICA_PCT_ACRESC_CUSTOMED     CHAR(1),
    ADD ISENTO_CALCULA_PIS_COFINS_ZFM  CHAR(1),
    ADD CALCULA_PIS_COFINS             CHAR(1),
    ADD APLICA_ACRESC_CUSTMED_PISCOF   CHAR(1),
    ADD USA_PCT_ACRESC_DESC_TRAN       CHAR(1);

-- Customers: default segment; segments with their permitted discount.
ALTER TABLE FAT_CLIENTE ADD SEGMENTO_PADRAO INTEGER;

CREATE TABLE FAT_SEGMENTO (
    SEGMENTO             INTEGER NOT NULL,
    DES_SEGMENTO         VARCHAR(60),
    PCTO_DESC_PERMITIDO  NUMERIC(9,4),
    CONSTRAINT PK_FAT_SEGMENTO PRIMARY KEY (SEGMENTO)
);

-- Tax ids of individuals and companies.
CREATE TABLE FAT_PESSOA_FISICA (
    CLIENTE  NUMERIC(15,0) NOT NULL,
    CPF      NUMERIC(15,0),
    NOME_MAE            VARCHAR(60),
    NOME_PAI            VARCHAR(60),
    IDENTIDADE          VARCHAR(20),
    ORGAO_EXPEDIDOR_ID  VARCHAR(10),
    SEXO                CHAR(1),
    NACIONALIDADE       VARCHAR(30),
    FORMACAO_ACADEMICA  INTEGER,
    ESTADO_CIVIL        INTEGER,
    OCUPACAO            INTEGER,
    PROFISSAO           INTEGER,
    EMPREGO_ATUAL       VARCHAR(60),
    DTA_ADMISSAO        DATE,
    VAL_RENDA_MENSAL    NUMERIC(15,2),
    CONSTRAINT PK_FAT_PESSOA_FISICA PRIMARY KEY (CLIENTE)
);

CREATE TABLE FAT_PESSOA_JURIDICA (
    CLIENTE  NUMERIC(15,0) NOT NULL,
    CGC      NUMERIC(15,0),
    CONSTRAINT PK_FAT_PESSOA_JURIDICA PRIMARY KEY (CLIENTE)
);

-- Economic lots of a company with their maximum discount.
CREATE TABLE PEC_LOTE_ECONOMICO (
    EMPRESA          INTEGER NOT NULL,
    COD_LOTE         VARCHAR(10) NOT NULL,
    DESCONTO_MAXIMO  NUMERIC(9,4),
    CONSTRAINT PK_PEC_LOTE_ECONOMICO PRIMARY KEY (EMPRESA, COD_LOTE)
);

-- Promotions of a branch, the departments they hold for, and their parts.
CREATE TABLE PEC_PROMOCAO (
    EMPRESA                 INTEGER NOT NULL,
    REVENDA                 INTEGER NOT NULL,
    PROMOCAO                INTEGER NOT NULL,
    DTA_INICIO              TIMESTAMP,
    DTA_FIM                 TIMESTAMP,
    DEPARTAMENTOS_VALIDADE  VARCHAR(200),
    CONSTRAINT PK_PEC_PROMOCAO PRIMARY KEY (EMPRESA, REVENDA, PROMOCAO)
);

CREATE TABLE PEC_ITEM_PROMOCAO (
    EMPRESA         INTEGER NOT NULL,
    REVENDA         INTEGER NOT NULL,
    PROMOCAO        INTEGER NOT NULL,
    ITEM_ESTOQUE    INTEGER NOT NULL,
    PRECO_PROMOCAO  NUMERIC(15,2),
    CONSTRAINT PK_PEC_ITEM_PROMOCAO PRIMARY KEY (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE)
);

-- Two-taxation balance of every entry-invoice item of a part.
CREATE TABLE PEC_PECA_DUAS_TRIBUTACOES (
    EMPRESA             INTEGER NOT NULL,
    REVENDA             INTEGER NOT NULL,
    NUMERO_NOTA_FISCAL  INTEGER NOT NULL,
    SERIE_NOTA_FISCAL   VARCHAR(5) NOT NULL,
    TIPO_TRANSACAO      VARCHAR(5) NOT NULL,
    CONTADOR            INTEGER NOT NULL,
    ORDEM_ITEM_NF       INTEGER NOT NULL,
    ITEM_ESTOQUE        INTEGER NOT NULL,
    QTDE_SALDO          NUMERIC(15,4) DEFAULT 0,
    CONSTRAINT PK_PEC_PECA_DUAS_TRIBUTACOES PRIMARY KEY (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL,
                                                         TIPO_TRANSACAO, CONTADOR, ORDEM_ITEM_NF, ITEM_ESTOQUE)
);

-- Requested parts of a contact: request, launch, part and allocated quantity.
ALTER TABLE OFI_PECA_SOLICITADA
    ADD NRO_SOLICITACAO  INTEGER,
    ADD NRO_LANCAMENTO   INTEGER,
    ADD ITEM_ESTOQUE     INTEGER,
    ADD QTD_ALOCADA      NUMERIC(15,4);

-- Parts of a service order.
CREATE TABLE OFI_PECA_OS (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    NRO_OS           INTEGER NOT NULL,
    NRO_LANCAMENTO   INTEGER NOT NULL,
    CONTATO          INTEGER,
    NRO_SOLICITACAO  INTEGER,
    ITEM_ESTOQUE     INTEGER,
    QUANTIDADE       NUMERIC(15,4),
    QTD_DEVOLVIDA    NUMERIC(15,4),
    CONSTRAINT PK_OFI_PECA_OS PRIMARY KEY (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO)
);

-- The entry-invoice item a quote's requested part is taken from.
CREATE TABLE OFI_ORCAMENTO_MAISTRIB (
    EMPRESA                INTEGER NOT NULL,
    REVENDA                INTEGER NOT NULL,
    CONTATO                INTEGER NOT NULL,
    NRO_ORCAMENTO          INTEGER NOT NULL,
    NRO_SOLICITACAO        INTEGER NOT NULL,
    NRO_LANCAMENTO         INTEGER NOT NULL,
    EMPRESA_NOTA_FISCAL_E  INTEGER,
    REVENDA_NOTA_FISCAL_E  INTEGER,
    NUMERO_NOTA_FISCAL_E   INTEGER,
    SERIE_NOTA_FISCAL_E    VARCHAR(5),
    TIPO_TRANSACAO_E       VARCHAR(5),
    CONTADOR_E             INTEGER,
    ORDEM_ITEM_NF_E        INTEGER
);

-- The entry-invoice item a service order's part is taken from.
CREATE TABLE OFI_PECA_OS_MAISTRIB (
    EMPRESA                INTEGER NOT NULL,
    REVENDA                INTEGER NOT NULL,
    NRO_OS                 INTEGER NOT NULL,
    NRO_LANCAMENTO         INTEGER NOT NULL,
    CONTATO                INTEGER,
    NRO_SOLICITACAO        INTEGER,
    EMPRESA_NOTA_FISCAL_E  INTEGER,
    REVENDA_NOTA_FISCAL_E  INTEGER,
    NUMERO_NOTA_FISCAL_E   INTEGER,
    SERIE_NOTA_FISCAL_E    VARCHAR(5),
    TIPO_TRANSACAO_E       VARCHAR(5),
    CONTADOR_E             INTEGER,
    ORDEM_ITEM_NF_E        INTEGER
);

-- Invoice forms of a branch per area; invoice numbers of a form.
ALTER TABLE GER_REVENDA
    ADD MODELO_NFVEICULOS  INTEGER,
    ADD MODELO_NFPECAS     INTEGER,
    ADD MODELO_NFOFICINA   INTEGER,
    ADD MODELO_NFENTRADA   INTEGER;

ALTER TABLE GER_NUMERADOR ADD PROXIMO_NUMERO NUMERIC(15,0);

-- Invoices: processing moment, NF-e key, the sending branch's invoice of a
-- transfer, and the tax totals of an incoming invoice.
ALTER TABLE FAT_MOVIMENTO_CAPA
    ADD DTA_PROCESSAMENTO             TIMESTAMP,
    ADD NFE_CHAVE_ACESSO              VARCHAR(44),
    ADD EMPRESA_ORIGINAL_TRANS        INTEGER,
    ADD REVENDA_ORIGINAL_TRANS        INTEGER,
    ADD NF_ORIGINAL_TRANS             INTEGER,
    ADD OPERACAO_ORIGINAL_TRANS       INTEGER,
    ADD VAL_BASE_ICMS                 NUMERIC(15,2),
    ADD VAL_ICMS                      NUMERIC(15,2),
    ADD VAL_ISENTO                    NUMERIC(15,2),
    ADD VAL_OUTROS_ICMS               NUMERIC(15,2),
    ADD TOT_CUSTO_MEDIO               NUMERIC(15,2),
    ADD TOT_CUSTO_MEDIO_SEM_ICMSRET   NUMERIC(15,2),
    ADD VAL_BASE_ICM_RETIDO           NUMERIC(15,2),
    ADD VAL_ICMS_RETIDO               NUMERIC(15,2),
    ADD BASE_ICMS_AUX_OUTROS          NUMERIC(15,2),
    ADD VALOR_ICMS_AUX_OUTROS         NUMERIC(15,2),
    ADD VAL_BASE_PIS                  NUMERIC(15,2),
    ADD VAL_PIS                       NUMERIC(15,2),
    ADD VAL_BASE_COFINS               NUMERIC(15,2),
    ADD VAL_COFINS                    NUMERIC(15,2),
    ADD BASE_ICMSRET_ARECOLHER        NUMERIC(15,2),
    ADD VALOR_ICMSRET_ARECOLHER       NUMERIC(15,2);

-- Invoice items: own ICMS, PIS and COFINS with their rates, the last
-- purchase's ICMS, the other-values ICMS and the item's movement order.
ALTER TABLE FAT_MOVIMENTO_ITEM
    ADD BASE_ICMS                 NUMERIC(15,2),
    ADD ALIQUOTA_ICMS             NUMERIC(7,4),
    ADD ALIQ_ICMS_RETIDO          NUMERIC(7,4),
    ADD BASE_ICMS_ULT_COMPRA      NUMERIC(15,2),
    ADD ALIQ_ICMS_ULT_COMPRA      NUMERIC(7,4),
    ADD ALIQ_ICMS_RET_ULT_COMPRA  NUMERIC(7,4),
    ADD BASE_ICMS_AUX_OUTROS      NUMERIC(15,2),
    ADD ALIQ_ICMS_AUX_OUTROS      NUMERIC(7,4),
    ADD PCT_PIS                   NUMERIC(7,4),
    ADD VAL_PIS                   NUMERIC(15,2),
    ADD PCT_COFINS                NUMERIC(7,4),
    ADD VAL_COFINS                NUMERIC(15,2),
    ADD ORDEM_TRANSACAO           INTEGER;

-- Vehicles of an invoice with their taxes.
CREATE TABLE FAT_MOVIMENTO_VEICULO (
    EMPRESA                   INTEGER NOT NULL,
    REVENDA                   INTEGER NOT NULL,
    NUMERO_NOTA_FISCAL        INTEGER NOT NULL,
    SERIE_NOTA_FISCAL         VARCHAR(5) NOT NULL,
    TIPO_TRANSACAO            VARCHAR(5) NOT NULL,
    CONTADOR                  INTEGER NOT NULL,
    ORDEM                     INTEGER NOT NULL,
    VEICULO                   VARCHAR(20),
    VAL_BASE_ICMS             NUMERIC(15,2),
    VALOR_ICMS                NUMERIC(15,2),
    ALIQ_ICMS                 NUMERIC(7,4),
    VAL_BASE_ICMS_RETIDO      NUMERIC(15,2),
    VAL_ICMS_RETIDO           NUMERIC(15,2),
    ALIQ_ICMS_RETIDO          NUMERIC(7,4),
    BASE_ICMS_ULT_COMPRA      NUMERIC(15,2),
    VAL_ICMS_ULT_COMPRA       NUMERIC(15,2),
    ALIQ_ICMS_ULT_COMPRA      NUMERIC(7,4),
    BASE_ICMS_RET_ULT_COMPRA  NUMERIC(15,2),
    VAL_ICMS_RET_ULT_COMPRA   NUMERIC(15,2),
    ALIQ_ICMS_RET_ULT_COMPRA  NUMERIC(7,4),
    BASE_ICMSRET_ARECOLHER    NUMERIC(15,2),
    VALOR_ICMSRET_ARECOLHER   NUMERIC(15,2),
    BASE_ICMS_AUX_OUTROS      NUMERIC(15,2),
    VALOR_ICMS_AUX_OUTROS     NUMERIC(15,2),
    ALIQ_ICMS_AUX_OUTROS      NUMERIC(7,4),
    VAL_BASE_PIS              NUMERIC(15,2),
    VALOR_PIS                 NUMERIC(15,2),
    ALIQ_PIS                  NUMERIC(7,4),
    VAL_BASE_COFINS           NUMERIC(15,2),
    VALOR_COFINS              NUMERIC(15,2),
    ALIQ_COFINS               NUMERIC(7,4),
    CONSTRAINT PK_FAT_MOVIMENTO_VEICULO PRIMARY KEY (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL,
                                                     TIPO_TRANSACAO, CONTADOR, ORDEM)
);

-- Packing-list printers of a branch by storage-location range.
CREATE TABLE PEC_CONFIG_IMP (
    EMPRESA         INTEGER NOT NULL,
    REVENDA         INTEGER NOT NULL,
    CONFIGURACAO    INTEGER NOT NULL,
    ZONA_INI        VARCHAR(10),
    ZONA_FIM        VARCHAR(10),
    PRATELEIRA_INI  VARCHAR(10),
    PRATELEIRA_FIM  VARCHAR(10),
    RUA_INI         INTEGER,
    RUA_FIM         INTEGER,
    NUMERO_INI      INTEGER,
    NUMERO_FIM      INTEGER,
    ESTANTE_INI     INTEGER,
    ESTANTE_FIM     INTEGER,
    IMPRESSORA      INTEGER,
    CONSTRAINT PK_PEC_CONFIG_IMP PRIMARY KEY (EMPRESA, REVENDA, CONFIGURACAO)
);
