-- The branches of the demo company do not use the classified-ads site nor
-- the bank's financing until a dealer id is set; a few catalogue entries.
UPDATE GER_REVENDA SET USA_INTEGRACAO_FINAN_ITAU = 'N';
INSERT INTO ICA_COR (ID, NOME) VALUES (1, 'Branco');
INSERT INTO ICA_COR (ID, NOME) VALUES (2, 'Preto');
INSERT INTO ICA_COMBUSTIVEL (ID, NOME) VALUES (1, 'Flex');
