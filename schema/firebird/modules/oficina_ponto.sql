-- The columns the mechanics' time clock keeps on the order tables.

-- Service line: the mechanic's remark and the discount percentage written when the clock creates the line.
ALTER TABLE OFI_SERVICO_OS
    ADD OBS_MECANICO        VARCHAR(255),
    ADD PER_DESCONTO        NUMERIC(15,4);

-- Mechanic's link to a service line: the section that executed the work.
ALTER TABLE OFI_MECANICO_SERVICO_OS ADD EXECUTADO_SECAO INTEGER;

-- Service order: the effective start of the work and its completion date.
ALTER TABLE OFI_ORDEM_SERVICO
    ADD DTA_EFETIVA_INI_SERVICO  TIMESTAMP,
    ADD DTA_CONCLUSAO            TIMESTAMP;
