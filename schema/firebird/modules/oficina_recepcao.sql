-- Reception of a vehicle: the branch's release of a reception without an
-- authorisation (months since the first sale, value of the requested lines).
ALTER TABLE OFI_PARAMETRO
    ADD PRAZO_GARANTIA_ABERTURA_OS  INTEGER,
    ADD VLR_AUTORIZADO_ABERTURA_OS  NUMERIC(15,2);

-- Budgets without payment blocked per type letter of the branch.
ALTER TABLE OFI_PARAMETRO
    ADD BLOQUEAR_ORCAMENTO_S_PGTO      CHAR(1),
    ADD BLOQUEAR_ORCAMENTO_S_PGTO_EXT  CHAR(1),
    ADD BLOQUEAR_ORCAMENTO_S_PGTO_REV  CHAR(1),
    ADD BLOQUEAR_ORCAMENTO_S_PGTO_INT  CHAR(1),
    ADD BLOQUEAR_ORCAMENTO_S_PGTO_GAR  CHAR(1);
