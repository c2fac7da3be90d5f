-- Payables to the tax authorities for the taxes an invoice pays by guide:
-- the interstate rate difference, the poverty fund, the ICMS anticipation,
-- the withheld ICMS to collect and the rural contribution.

-- The branch's switches of each guide and the origin, bank, accounting
-- transaction and group its payables take.
ALTER TABLE FIN_PARAMETRO
    ADD GERA_TITULO_PAGAR_DIFAL         CHAR(1),
    ADD ORIGEM_DIFAL                    INTEGER,
    ADD BANCO_DIFAL                     INTEGER,
    ADD TRANSACAO_DIFAL                 INTEGER,
    ADD GRUPO_DIFAL                     INTEGER,
    ADD GERA_TITULO_PAGAR_FCP           CHAR(1),
    ADD GERA_TIT_PAGAR_FCPST_ARECOLHER  CHAR(1),
    ADD ORIGEM_FCP                      INTEGER,
    ADD BANCO_FCP                       INTEGER,
    ADD TRANSACAO_FCP                   INTEGER,
    ADD GRUPO_FCP                       INTEGER,
    ADD GERA_TITULO_PAGAR_ICMS_ANTEC    CHAR(1),
    ADD ORIGEM_ICMS_ANTEC               INTEGER,
    ADD BANCO_ICMS_ANTEC                INTEGER,
    ADD TRANSACAO_ICMS_ANTEC            INTEGER,
    ADD GRUPO_ICMS_ANTEC                INTEGER,
    ADD GERA_TITULO_PAGAR_ICMS_RAR      CHAR(1),
    ADD GERA_TITULO_PAGAR_FUNRURAL      CHAR(1),
    ADD ORIGEM_FUNRURAL                 INTEGER,
    ADD BANCO_FUNRURAL                  INTEGER,
    ADD TRANSACAO_FUNRURAL              INTEGER,
    ADD GRUPO_FUNRURAL                  INTEGER;

-- The rural contribution of an invoice: social security, work-accident
-- insurance and rural apprenticeship shares.
ALTER TABLE FAT_MOVIMENTO_CAPA
    ADD VAL_INSS_FUNRURAL               NUMERIC(15,2),
    ADD VAL_RAT_FUNRURAL                NUMERIC(15,2),
    ADD VAL_SENAR_FUNRURAL              NUMERIC(15,2);
