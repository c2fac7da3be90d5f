-- Reception of a vehicle: the branch's release of a reception without an
-- authorisation (months since the first sale, value of the requested lines).
ALTER TABLE OFI_PARAMETRO
    ADD PRAZO_GARANTIA_ABERTURA_OS  INTEGER,
    ADD VLR_AUTORIZADO_ABERTURA_OS  NUMERIC(15,2);
