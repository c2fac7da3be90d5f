-- Accounting integration: the journal the posting library writes, its
-- division lines and the balances it keeps per division, with the lookup
-- columns that lead from a cross reference to its accounts.

-- The branch whose books receive the branch's postings (null or 0: its own).
ALTER TABLE GER_REVENDA ADD REVENDA_INTEGRACAO_CONTABIL INTEGER;

-- A cross reference: chosen by title type, operation, collection kind and,
-- where given, cash register, bank and origin; CONTABIL_VALOR names the
-- accounting code (FAT_CODIGO_CONTABIL) whose accounts it posts to.
ALTER TABLE FIN_REFCRUZADA
    ADD REFCRUZADA      INTEGER,
    ADD TIPO            VARCHAR(2),
    ADD TIPO_OPERACAO   VARCHAR(2),
    ADD TIPO_COBRANCA   VARCHAR(2),
    ADD CAIXA           INTEGER,
    ADD BANCO           INTEGER;

-- The entry's day, account and side, its main entry (empty for a main
-- entry), user, party and standard history.
ALTER TABLE CTB_LANCAMENTO
    ADD DIA                INTEGER,
    ADD CONTA              VARCHAR(20),
    ADD NATUREZA           CHAR(1),
    ADD LCO_ORIGEM         INTEGER,
    ADD HISTORICO_PADRAO   INTEGER,
    ADD CLIENTE            NUMERIC(15,0),
    ADD USUARIO            INTEGER;

-- Entry numbers: drawn outside the posting's transaction, so two sessions
-- never take the same one.
CREATE SEQUENCE GEN_CTB_LANCAMENTO;

-- The division lines of an entry; their values add up to the entry's value.
CREATE TABLE CTB_LANCAMENTO_DIVIDIDO (
    EMPRESA              INTEGER NOT NULL,
    REVENDA              INTEGER NOT NULL,
    ANO_MES              INTEGER NOT NULL,
    LANCAMENTO           INTEGER NOT NULL,
    SEQUENCIA            INTEGER NOT NULL,
    REVENDA_DIVISAO      INTEGER,
    REVENDA_ORIGEM       INTEGER,
    CENTRO_CUSTO         INTEGER,
    CATEGORIA            INTEGER,
    FONTE                INTEGER,
    SECAO_OFICINA        INTEGER,
    TIPO_ITEM            VARCHAR(5),
    MODALIDADE_OPERACAO  VARCHAR(5),
    VAL_DIVISAO          NUMERIC(15,2),
    CONSTRAINT PK_CTB_LANCAMENTO_DIVIDIDO PRIMARY KEY (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, SEQUENCIA)
);

-- Debit and credit movement of an account in a month, per division
-- (TIPO_DIVISAO: R branch, C cost centre, F source, G category, S workshop
-- section, T item type, M modality; DIVISAO the division's code).
CREATE TABLE CTB_SALDO_ATUAL (
    EMPRESA       INTEGER NOT NULL,
    REVENDA       INTEGER NOT NULL,
    CONTA         VARCHAR(20) NOT NULL,
    ANO_MES       INTEGER NOT NULL,
    TIPO_DIVISAO  CHAR(1) NOT NULL,
    DIVISAO       VARCHAR(20) NOT NULL,
    ANO           INTEGER,
    VAL_DEBITO    NUMERIC(15,2) DEFAULT 0,
    VAL_CREDITO   NUMERIC(15,2) DEFAULT 0,
    CONSTRAINT PK_CTB_SALDO_ATUAL PRIMARY KEY (EMPRESA, REVENDA, CONTA, ANO_MES, TIPO_DIVISAO, DIVISAO)
);

-- An expense apportionment: the share of each cost centre.
CREATE TABLE CTB_RATEIO_DETALHE (
    EMPRESA               INTEGER NOT NULL,
    REVENDA               INTEGER NOT NULL,
    RATEIO                INTEGER NOT NULL,
    CENTRO_CUSTO          INTEGER NOT NULL,
    REVENDA_CENTRO_CUSTO  INTEGER NOT NULL,
    PERCENTUAL            NUMERIC(7,4),
    CONSTRAINT PK_CTB_RATEIO_DETALHE PRIMARY KEY (EMPRESA, REVENDA, RATEIO, CENTRO_CUSTO, REVENDA_CENTRO_CUSTO)
);
