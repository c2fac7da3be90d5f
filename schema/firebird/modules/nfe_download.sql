-- The documents the tax authority's distribution services hand out to a
-- branch (NF-e, their summaries and CT-e), downloaded by NSU; the last NSU
-- read per kind is kept in GER_NUMERADOR (NUMERADOR 'ULTIMO_NSU', TABELA
-- 'FAT_NFE_DOWNLOAD' or 'FAT_CTE_DOWNLOAD', in PROXIMO_NUMERO).

-- One row per document key of a company's branch. NFE_DOWNLOAD is 'S' once
-- the full document arrived (a summary leaves it empty).
CREATE TABLE FAT_NFE_DOWNLOAD (
    EMPRESA                  INTEGER NOT NULL,
    REVENDA                  INTEGER NOT NULL,
    CHAVE_NFE                VARCHAR(44) NOT NULL,
    NRO_DOCUMENTO            INTEGER,
    SERIE_DOCUMENTO          INTEGER,
    VAL_DOCUMENTO            NUMERIC(15,2),
    DT_EMISSAO               TIMESTAMP,
    STATUS_DOCTO             VARCHAR(2),
    COD_MODELO_NF_USOFISCAL  VARCHAR(2),
    CNPJ_EMITENTE            VARCHAR(14),
    IE_EMITENTE              VARCHAR(20),
    RAZAO_SOCIAL             VARCHAR(60),
    NSU                      BIGINT,
    NFE_DOWNLOAD             CHAR(1),
    CONSTRAINT PK_FAT_NFE_DOWNLOAD PRIMARY KEY (EMPRESA, REVENDA, CHAVE_NFE)
);

-- One row per received document over all companies, with its whole XML.
CREATE TABLE FAT_XMLNFE_RECEBIDO (
    SEQUENCIA           INTEGER NOT NULL,
    CHAVE_NFE           VARCHAR(44) NOT NULL,
    CNPJ_EMISSOR        VARCHAR(14),
    NUMERO_NOTA_FISCAL  INTEGER,
    SERIE_NOTA_FISCAL   VARCHAR(3),
    DTA_EMISSAO         TIMESTAMP,
    CNPJ_DESTINATARIO   VARCHAR(14),
    VAL_NOTA            NUMERIC(15,2),
    XML_NOTA            BLOB SUB_TYPE TEXT CHARACTER SET UTF8,
    CONSTRAINT PK_FAT_XMLNFE_RECEBIDO PRIMARY KEY (SEQUENCIA),
    CONSTRAINT UK_FAT_XMLNFE_RECEBIDO_CHAVE UNIQUE (CHAVE_NFE)
);

-- 'S': the branch downloads the documents of every branch that shares the
-- first 8 characters of its CNPJ.
ALTER TABLE GER_REVENDA ADD DOWNLOAD_RAIZ_CNPJ CHAR(1) DEFAULT 'N';
