-- Demo rows of the general services: the customer-care contact counters of
-- both branches, the approver of the demo workshop department and a welcome
-- message for the parts manager.

INSERT INTO GER_NUMERADOR (EMPRESA, REVENDA, TABELA, NUMERADOR, ULTIMO) VALUES (1, 1, 'CAC_CONTATO', 'CONTATO', 0);
INSERT INTO GER_NUMERADOR (EMPRESA, REVENDA, TABELA, NUMERADOR, ULTIMO) VALUES (1, 2, 'CAC_CONTATO', 'CONTATO', 0);

INSERT INTO OFI_DEPARTAMENTO_USUARIO_APROV (EMPRESA, REVENDA, DEPARTAMENTO, USUARIO) VALUES (1, 1, 1, 1);

INSERT INTO GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, SITUACAO)
VALUES (CURRENT_TIMESTAMP, 0, 1, 'Bem-vindo', 'Bem-vindo ao sistema de demonstração.', 'N');
