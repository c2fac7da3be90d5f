-- NFS-e cancellation at the municipal service: the branch's municipal
-- settings and credentials, the invoice's NFS-e data, the reason's text and
-- the user's own password for the municipal service (enciphered).
ALTER TABLE GER_REVENDA
    ADD NFE_SERVICO_URL_SAIDA   VARCHAR(250),
    ADD NFE_SERVICO_URL_CANCEL  VARCHAR(250),
    ADD NFSE_MODELO_LAYOUT      VARCHAR(30),
    ADD NFSE_EMPRESA_SERVICO    VARCHAR(60),
    ADD NFS_AEDF                VARCHAR(60),
    ADD USUARIO_NFSE            VARCHAR(60),
    ADD SENHA_NFSE              VARCHAR(255);

ALTER TABLE GER_MOTIVO_CAN_NFSE ADD DESCRICAO VARCHAR(255);

ALTER TABLE GER_USUARIO
    ADD CPF                       VARCHAR(14),
    ADD NFE_SERVICO_SENHA_ACESSO  VARCHAR(255);
