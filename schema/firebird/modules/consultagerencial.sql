-- The managerial report: reports and their lines (each naming an accounting
-- formula, with the vehicle filters of the DEF variant), the formulas' terms
-- (an account with filter lists, or another formula) and the managerial
-- parameters of a branch; the freight invoices of vehicles, which the stock
-- value of the DEF variant adds to the cost of a consigned vehicle.

CREATE TABLE CTB_RELATORIO (
    EMPRESA        INTEGER NOT NULL,
    REVENDA        INTEGER NOT NULL,
    RELATORIO      INTEGER NOT NULL,
    DES_RELATORIO  VARCHAR(60),
    CONSTRAINT PK_CTB_RELATORIO PRIMARY KEY (EMPRESA, REVENDA, RELATORIO)
);

CREATE TABLE CTB_RELATORIO_DETALHE (
    EMPRESA                INTEGER NOT NULL,
    REVENDA                INTEGER NOT NULL,
    RELATORIO              INTEGER NOT NULL,
    LINHA                  INTEGER NOT NULL,
    FORMULA                INTEGER NOT NULL,
    NEGRITO                CHAR(1) DEFAULT 'N',
    SALDO_FABRICA          CHAR(1),
    LINHA_FABRICA          VARCHAR(20),
    LINHA_FABRICA_FBMI     VARCHAR(20),
    FAMILIA                VARCHAR(200),
    COMBUSTIVEL_COMBUSTAO  VARCHAR(100),
    COMBUSTIVEL_ELETRICO   VARCHAR(100),
    COMBUSTIVEL_HIBRIDO    VARCHAR(100),
    CONSTRAINT PK_CTB_RELATORIO_DETALHE PRIMARY KEY (EMPRESA, REVENDA, RELATORIO, LINHA)
);

-- OPERACAO is "+", "-", "*" or "/"; the filter columns hold comma-separated
-- lists (TIPO_ITEM one value); OUTRA_FORMULA names an included formula.
CREATE TABLE CTB_FORMULA_DETALHE (
    EMPRESA          INTEGER NOT NULL,
    REVENDA          INTEGER NOT NULL,
    FORMULA          INTEGER NOT NULL,
    SEQUENCIA        INTEGER NOT NULL,
    CONTA            VARCHAR(20),
    CENTRO_CUSTO     VARCHAR(200),
    TIPO_ITEM        VARCHAR(5),
    CATEGORIA        VARCHAR(200),
    MODALIDADE       VARCHAR(200),
    SECAO_OFICINA    VARCHAR(200),
    FONTE            VARCHAR(200),
    OPERACAO         CHAR(1),
    REVENDA_DIVISAO  VARCHAR(200),
    OUTRA_FORMULA    INTEGER,
    CONSTRAINT PK_CTB_FORMULA_DETALHE PRIMARY KEY (EMPRESA, REVENDA, FORMULA, SEQUENCIA)
);

CREATE TABLE EIS_PARAMETRO (
    EMPRESA  INTEGER NOT NULL,
    REVENDA  INTEGER NOT NULL,
    CONSTRAINT PK_EIS_PARAMETRO PRIMARY KEY (EMPRESA, REVENDA)
);

CREATE TABLE VEI_NOTA_FRETE (
    EMPRESA             INTEGER NOT NULL,
    VEICULO             VARCHAR(20) NOT NULL,
    NUMERO_NOTA_FISCAL  INTEGER NOT NULL,
    DTA_EMISSAO         DATE,
    VAL_FRETE           NUMERIC(15,2),
    CONSTRAINT PK_VEI_NOTA_FRETE PRIMARY KEY (EMPRESA, VEICULO, NUMERO_NOTA_FISCAL)
);
