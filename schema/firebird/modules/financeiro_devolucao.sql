-- Invoice returns on the finance side: what a devolution row records of
-- the return, and the origins the branch gives the payables and advances
-- that a return creates.

-- Who devolved, when, and the history of the devolution.
ALTER TABLE FIN_DEVOLUCAO
    ADD USUARIO                     INTEGER,
    ADD DTA_DEVOLUCAO               DATE,
    ADD HISTORICO                   VARCHAR(500);

-- Origin of the payables ("CP") and advances ("AD") created by a return.
ALTER TABLE FIN_PARAMETRO
    ADD ORIGEM_CP                   INTEGER,
    ADD ORIGEM_AD                   INTEGER;
