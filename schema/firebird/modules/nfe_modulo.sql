-- The NF-e server module: the NF-e servers each branch is served by, the
-- invoice forms of vehicle entries and service invoices, the customers'
-- addresses that receive the NF-e XML, the NF-e history of an invoice and the
-- time stamps of each NF-e request.

ALTER TABLE GER_REVENDA
    ADD SERVIDOR_NFE             VARCHAR(60),
    ADD SERVIDOR_NFE_BKP         VARCHAR(60),
    ADD MODELO_NFENTRADA_VEICULO INTEGER,
    ADD MODELO_NFPRESTSERV       INTEGER;

ALTER TABLE FAT_CLIENTE_EMAIL ADD RECEBE_NFE_XML CHAR(1) DEFAULT 'N';

-- One line per step of an invoice's NF-e, numbered per invoice.
CREATE TABLE FAT_MOVIMENTO_NFE_HISTORICO (
    EMPRESA             INTEGER NOT NULL,
    REVENDA             INTEGER NOT NULL,
    NUMERO_NOTA_FISCAL  INTEGER NOT NULL,
    SERIE_NOTA_FISCAL   VARCHAR(5) NOT NULL,
    TIPO_TRANSACAO      VARCHAR(5) NOT NULL,
    CONTADOR            INTEGER NOT NULL,
    SEQUENCIA           INTEGER NOT NULL,
    DTHR_MOVIMENTO      TIMESTAMP,
    OBSERVACAO          VARCHAR(1000),
    CHAVE_NFE           VARCHAR(44),
    USUARIO             INTEGER,
    CONSTRAINT PK_FAT_MOVIMENTO_NFE_HISTORICO PRIMARY KEY (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL,
        SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, SEQUENCIA)
);

-- The moments of one NF-e request: written by the application, read by the
-- server, sent to and read from the authority, written back and read by the
-- application.
CREATE TABLE FAT_LOG_NFE (
    EMPRESA             INTEGER NOT NULL,
    REVENDA             INTEGER NOT NULL,
    REQUISICAO          NUMERIC(18,0) NOT NULL,
    TIPO                VARCHAR(10) NOT NULL,
    CHAVE_ACESSO        VARCHAR(44),
    DTHR_GRAVA_APL      TIMESTAMP,
    DTHR_LEITURA_SRV    TIMESTAMP,
    DTHR_GRAVA_SEFAZ    TIMESTAMP,
    DTHR_LEITURA_SEFAZ  TIMESTAMP,
    DTHR_GRAVA_SRV      TIMESTAMP,
    DTHR_LEITURA_APL    TIMESTAMP,
    CONSTRAINT PK_FAT_LOG_NFE PRIMARY KEY (EMPRESA, REVENDA, REQUISICAO, TIPO)
);
