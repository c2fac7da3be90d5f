-- Billing: customers.

CREATE TABLE FAT_CLIENTE (
    CLIENTE                 NUMERIC(15,0) NOT NULL,
    NOME                    VARCHAR(60),
    FISJUR                  CHAR(1),
    TIPOCLI                 CHAR(1),
    DTA_CADASTRO            DATE,
    LIMITE_CREDITO          NUMERIC(15,2),
    PCT_DESCONTO            NUMERIC(7,4),
    GRUPO_CLIENTE           INTEGER,
    REGIAO                  INTEGER,
    E_MAIL_TRABALHO         VARCHAR(100),
    UF_ENTREGA              CHAR(2),
    ENQUADRADO_NO_SIMPLES   CHAR(1) DEFAULT 'N',
    ACEITA_SMS              CHAR(1) DEFAULT 'N',
    RAMAL                   INTEGER,
    NUMERO_COBRANCA         VARCHAR(10),
    COMPLEMENTO_COBRANCA    VARCHAR(60),
    BAIRRO_COBRANCA         VARCHAR(60),
    CONSTRAINT PK_FAT_CLIENTE PRIMARY KEY (CLIENTE)
);
