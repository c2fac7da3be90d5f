-- Workshop module: the columns read by the retained ICMS of a part line and
-- those written by the pending parts of a service order.

-- Pending parts: the providence taken and the origin of the request.
ALTER TABLE OFI_PECA_PENDENTE
    ADD PROVIDENCIA       CHAR(1),
    ADD TIPO_PROVIDENCIA  INTEGER,
    ADD FONTE             VARCHAR(30);

-- Unavailability notes of a public part code for a contact.
ALTER TABLE PEC_INDISPONIBILIDADE
    ADD CONTATO     INTEGER,
    ADD OBSERVACAO  VARCHAR(200);
