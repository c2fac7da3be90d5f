-- The distributor's price-list imports: the part columns an import writes,
-- the code and tax data it reads, the price history, the price parameters of
-- each brand and the load and authorisation bookkeeping of the distributor's
-- files.

-- Part columns written by the import (its package quantity, weight and unit
-- of measure come with the inventory queries' file).
ALTER TABLE PEC_ITEM_ESTOQUE
    ADD CODIGO_INVERTIDO    VARCHAR(40),
    ADD INDICE_DE_PRECO     NUMERIC(15,2),
    ADD PCT_COFINS_IMPORTA  NUMERIC(7,4);

-- Whether a distributor's code loses its hyphens (and then its blanks).
ALTER TABLE PEC_PARAMETRO
    ADD HIFEN_CODIGO_BARRAS  CHAR(1);

-- Edit and classification masks of a brand's parts group.
ALTER TABLE PEC_GRUPO
    ADD MASCARA_EDICAO         VARCHAR(30),
    ADD MASCARA_CLASSIFICACAO  VARCHAR(30);

-- Whether the PIS/COFINS of an NCM is charged at one stage only.
ALTER TABLE PEC_CLASS_FISCAL
    ADD MONOFASICA  CHAR(1);

-- The public price a part had before a change, per processing date.
CREATE TABLE PEC_PRECO_HISTORICO (
    EMPRESA        INTEGER NOT NULL,
    ITEM_ESTOQUE   INTEGER NOT NULL,
    DTA_PRECO      DATE NOT NULL,
    PRECO_PUBLICO  NUMERIC(15,2),
    CONSTRAINT PK_PEC_PRECO_HISTORICO PRIMARY KEY (EMPRESA, ITEM_ESTOQUE, DTA_PRECO)
);

-- Price parameters of a company for each distributor brand ("MITS", "SUZU").
CREATE TABLE MIT_PARAMETRO_PRECO (
    EMPRESA                        INTEGER NOT NULL,
    MARCA_CHAVE                    VARCHAR(4) NOT NULL,
    ITEM_SIMILAR_COMO_ALTERNATIVO  CHAR(1),
    ATUA_DESCRICAO                 CHAR(1),
    IMP_PIS_COFINS                 CHAR(1),
    ATU_COEF_ICMS                  CHAR(1),
    ATU_COEF_GARANTIA              CHAR(1),
    COEF_ICMS                      NUMERIC(15,6),
    COEF_GARANTIA                  NUMERIC(15,6),
    MARCA                          VARCHAR(20),
    GRUPO                          INTEGER,
    UNIDADE_MEDIDA                 VARCHAR(6),
    CATEGORIA                      INTEGER,
    GRUPO_DESCONTO                 VARCHAR(10),
    CODIGO_TRIBUTACAO_E            INTEGER,
    CODIGO_TRIBUTACAO_S            INTEGER,
    CARGA_AUTOMATICA               CHAR(1),
    DTA_HRA_ULTIMA_ATUALIZACAO     DOUBLE PRECISION,
    CONSTRAINT PK_MIT_PARAMETRO_PRECO PRIMARY KEY (EMPRESA, MARCA_CHAVE)
);

-- Promotion, kit and item-association parameters of the distributor's files,
-- with the stamp of the last file loaded of each kind.
CREATE TABLE QOR_PARAMETRO_PROMOCAO (
    EMPRESA                         INTEGER NOT NULL,
    CARGA_AUTOMATICA                CHAR(1),
    DTA_HRA_ULTIMA_ATUALIZACAO      DOUBLE PRECISION,
    DTA_HRA_ULTIMA_ATUALIZACAO_ATA  DOUBLE PRECISION,
    CONSTRAINT PK_QOR_PARAMETRO_PROMOCAO PRIMARY KEY (EMPRESA)
);

CREATE TABLE QOR_PARAMETRO_KIT (
    EMPRESA                  INTEGER NOT NULL,
    CARGA_AUTOMATICA         CHAR(1),
    DTA_HRA_ULTIMA_ATU_MITS  DOUBLE PRECISION,
    DTA_HRA_ULTIMA_ATU_SUZU  DOUBLE PRECISION,
    CONSTRAINT PK_QOR_PARAMETRO_KIT PRIMARY KEY (EMPRESA)
);

CREATE TABLE QOR_PARAMETRO_ITENS (
    EMPRESA                       INTEGER NOT NULL,
    CARGA_AUTOMATICA              CHAR(1),
    CARGA_AUTOMATICA_ALTER        CHAR(1),
    DTA_HRA_ULTIMA_ATU_ASSO_MITS  DOUBLE PRECISION,
    DTA_HRA_ULTIMA_ATU_ASSO_SUZU  DOUBLE PRECISION,
    DTA_HRA_ULTIMA_ATU_ALTE_MITS  DOUBLE PRECISION,
    DTA_HRA_ULTIMA_ATU_ALTE_SUZU  DOUBLE PRECISION,
    CONSTRAINT PK_QOR_PARAMETRO_ITENS PRIMARY KEY (EMPRESA)
);

-- One record per company, file type, brand and file: authorised, imported,
-- how and when.
CREATE TABLE QOR_AUT_CARGA_ARQUIVO (
    EMPRESA             INTEGER NOT NULL,
    TIPO_ARQUIVO        CHAR(1) NOT NULL,
    MARCA               VARCHAR(4) NOT NULL,
    ARQUIVO             VARCHAR(255) NOT NULL,
    AUTORIZADO          CHAR(1),
    IMPORTADO           CHAR(1),
    TIPO_IMPORTACAO     CHAR(1),
    DTA_HRA_IMPORTACAO  TIMESTAMP,
    CAMINHO_ARQUIVO     VARCHAR(255),
    CONSTRAINT PK_QOR_AUT_CARGA_ARQUIVO PRIMARY KEY (EMPRESA, TIPO_ARQUIVO, MARCA, ARQUIVO)
);

-- Users who authorise the loads of a file type (comma-separated numbers).
CREATE TABLE QOR_USUARIO_AUTORIZA (
    EMPRESA           INTEGER NOT NULL,
    TIPO_ARQUIVO      CHAR(1) NOT NULL,
    USUARIO_AUTORIZA  VARCHAR(255),
    CONSTRAINT PK_QOR_USUARIO_AUTORIZA PRIMARY KEY (EMPRESA, TIPO_ARQUIVO)
);

-- One authorisation request per user asked.
CREATE TABLE QOR_PEDIDO_AUTORIZACAO (
    EMPRESA           INTEGER NOT NULL,
    TIPO_ARQUIVO      CHAR(1) NOT NULL,
    MARCA             VARCHAR(4) NOT NULL,
    ARQUIVO           VARCHAR(255) NOT NULL,
    USUARIO           INTEGER NOT NULL,
    ENVIADO_DATAMART  CHAR(1),
    AUTORIZADO        CHAR(1)
);
